#pragma once

// The one way into RapidJSON for the whole program. RapidJSON's checks must raise the same exception in every
// translation unit, so RAPIDJSON_ASSERT has to be defined identically before the first RapidJSON header is seen;
// a RapidJSON header included on its own first would already have defined it as the C assert.
#ifdef RAPIDJSON_ASSERT
#error "RAPIDJSON_ASSERT is already defined: include RapidJSON only through model/rapidjson.h"
#endif

#include <stdexcept>
#include <string>

// Wrong use of a JSON value (a getter on a member of another type, a member lookup on a non-object) must not end
// the process: the action runner catches this and ends the run with a warning and exit code 1.
[[noreturn]] inline void qvRaiseRapidJsonAssertion(const char* condition, const char* file, int line)
{
    throw std::runtime_error(std::string("assertion failed: ") + condition + "; file: " + file
                             + "; line: " + std::to_string(line));
}

#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : ::qvRaiseRapidJsonAssertion(#x, __FILE__, __LINE__))
#define RAPIDJSON_HAS_STDSTRING 1

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
