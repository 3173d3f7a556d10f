#pragma once

// Console printers of the device-file code. They write to standard output outside the logging categories.

#if defined(__GNUC__) || defined(__clang__)
#define QV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QV_PRINTF_FORMAT(fmt, args)
#endif

// A printf-style sink such as the device session's devicePrintf: the number of characters printed, or a
// negative value when printing failed.
typedef int (*PrintCallback)(const char* format, ...);
// What the printers of the device-file code return when a piece could not be printed.
constexpr int PrintFailed = -1;

// Formats like printf and flushes standard output after every call.
int debugPrintf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// Formats like printf, without a flush.
int errorPrintf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
