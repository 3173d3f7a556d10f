/*
 * Both printers pass their arguments to vprintf and return its count; only debugPrintf flushes
 * standard output afterwards.
 */
#include "device/deviceprint.h"

#include <cstdarg>
#include <cstdio>

int debugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int printed = vprintf(format, args);
    va_end(args);
    fflush(stdout);
    return printed;
}

int errorPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int printed = vprintf(format, args);
    va_end(args);
    return printed;
}
