#pragma once

#include "model/rapidjson.h"

#include <cstddef>
#include <string>
#include <vector>

// The exchange schemas' date-time pattern, checked by hand where the program writes a document. Every member the
// schema puts the pattern on (reached through "properties" and "items" from the root) is taken out of the schema
// before it is compiled and recorded here; DateTimeCheck then applies matches() to every string written there,
// so the rule holds for every value as before, without a regular expression per value.
class DateTimePattern
{
public:
    // The pattern as the schemas write it.
    static const char* const expression;
    // The most members taken from one schema; any further ones keep their pattern in the schema.
    static const std::size_t maxMembers = 32;

    // One member whose pattern was taken: its path (a property name, or "*" for the items of an array) and its
    // schema's pointer as the warnings show it.
    struct Member
    {
        std::vector<std::string> path;
        std::string schemaPointer;
    };

    // The text of length bytes matches the expression as a whole.
    static bool matches(const char* text, std::size_t length);

    // Removes the pattern from every member of the schema that carries exactly this expression and records it.
    void takeFrom(rapidjson::Value& schema);

    const std::vector<Member>& members() const { return taken; }

private:
    void takeBelow(rapidjson::Value& node, std::vector<std::string>& path, const std::string& pointer);

    std::vector<Member> taken;
};
