#include "model/devicedata.h"
