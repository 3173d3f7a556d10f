/*
 * Checks date-time strings against one fixed ISO pattern without a regular-expression engine, and
 * takes that pattern out of a schema. matches walks the text with a cursor through the year,
 * month, day, time, an optional fraction and an optional zone; each helper moves the cursor only
 * on success. takeFrom walks a schema's "properties" and "items" recursively and erases each
 * "pattern" equal to expression. For each one it records the member's path of names, with "*" for
 * array items, and its schema pointer in taken, so that DateTimeCheck can apply matches there
 * instead.
 */
#include "model/datetimepattern.h"

#include <cstring>

// A schema's pattern is taken only when it equals this text byte for byte; any other spelling
// stays with the validator.
const char* const DateTimePattern::expression =
    "^(-?([1-9][0-9]*)?[0-9]{4})-(1[0-2]|0[1-9])-(3[01]|0[1-9]|[12][0-9])T(2[0-3]|[01][0-9]):([0-5][0-9]):([0-5]"
    "[0-9])(\\.[0-9]+)?([+-](2[0-3]|[01][0-9]):([0-5][0-9])|Z)?$";

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Two digits from "00" up to the highest value allowed; the cursor moves past them only when they match.
bool twoDigits(const char*& at, const char* end, int highest, int lowest = 0)
{
    if (end - at < 2 || !isDigit(at[0]) || !isDigit(at[1]))
        return false;
    const int value = (at[0] - '0') * 10 + (at[1] - '0');
    // Month and day pass lowest 1, so "00" fails; a day up to 31 passes in any month, as the
    // expression allows.
    if (value < lowest || value > highest)
        return false;
    at += 2;
    return true;
}

bool literal(const char*& at, const char* end, char c)
{
    if (at == end || *at != c)
        return false;
    ++at;
    return true;
}

// -?([1-9][0-9]*)?[0-9]{4}: four digits or more, with no leading zero beyond the last four.
bool year(const char*& at, const char* end)
{
    if (at != end && *at == '-')
        ++at;
    const char* digits = at;
    while (at != end && isDigit(*at))
        ++at;
    const std::ptrdiff_t count = at - digits;
    // The sign is already consumed: "2024" passes with 4 digits, "12024" passes, and "02024" fails
    // for its leading zero.
    return count == 4 || (count > 4 && *digits != '0');
}

} // namespace

bool DateTimePattern::matches(const char* text, std::size_t length)
{
    const char* at = text;
    const char* const end = text + length;
    if (!year(at, end) || !literal(at, end, '-') || !twoDigits(at, end, 12, 1) || !literal(at, end, '-')
        || !twoDigits(at, end, 31, 1) || !literal(at, end, 'T') || !twoDigits(at, end, 23) || !literal(at, end, ':')
        || !twoDigits(at, end, 59) || !literal(at, end, ':') || !twoDigits(at, end, 59))
        return false;
    if (at != end && *at == '.') {
        ++at;
        const char* digits = at;
        while (at != end && isDigit(*at))
            ++at;
        // A "." must be followed by at least one digit, but any number of them.
        if (at == digits)
            return false;
    }
    // "Z" must be the last character.
    if (at != end && *at == 'Z')
        return at + 1 == end;
    if (at != end && (*at == '+' || *at == '-')) {
        ++at;
        if (!twoDigits(at, end, 23) || !literal(at, end, ':') || !twoDigits(at, end, 59))
            return false;
    }
    // With no zone the cursor must already be at the end.
    return at == end;
}

void DateTimePattern::takeFrom(rapidjson::Value& schema)
{
    std::vector<std::string> path;
    takeBelow(schema, path, "#");
}

void DateTimePattern::takeBelow(rapidjson::Value& node, std::vector<std::string>& path, const std::string& pointer)
{
    if (!node.IsObject())
        return;
    const rapidjson::Value::MemberIterator pattern = node.FindMember("pattern");
    // The root itself is never recorded, and the cap keeps each member to one bit of
    // DateTimeCheck's 32-bit mask.
    if (pattern != node.MemberEnd() && pattern->value.IsString()
        && std::strcmp(pattern->value.GetString(), expression) == 0 && !path.empty() && taken.size() < maxMembers) {
        node.EraseMember(pattern);
        taken.push_back({path, pointer});
    }
    const rapidjson::Value::MemberIterator properties = node.FindMember("properties");
    if (properties != node.MemberEnd() && properties->value.IsObject()) {
        for (rapidjson::Value::MemberIterator property = properties->value.MemberBegin();
             property != properties->value.MemberEnd(); ++property) {
            const std::string name(property->name.GetString(), property->name.GetStringLength());
            // Names with "/" or "~" would need escaping in the pointer; none of the schemas has one, so they
            // keep their pattern.
            if (name.find_first_of("/~") != std::string::npos)
                continue;
            path.push_back(name);
            // The pointer grows in schema form, for example "#/properties/a/items".
            takeBelow(property->value, path, pointer + "/properties/" + name);
            path.pop_back();
        }
    }
    const rapidjson::Value::MemberIterator items = node.FindMember("items");
    if (items != node.MemberEnd() && items->value.IsObject()) {
        // "*" is the step that DateTimeCheck matches against any array element.
        path.push_back("*");
        takeBelow(items->value, path, pointer + "/items");
        path.pop_back();
    }
}
