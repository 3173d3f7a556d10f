#include "model/deregistrations.h"
