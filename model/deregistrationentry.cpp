#include "model/deregistrationentry.h"
