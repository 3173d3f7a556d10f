#pragma once

#include "model/datetimepattern.h"
#include "model/rapidjson.h"

#include <cstdint>
#include <string>
#include <vector>

// A handler in front of a schema validator whose schema had its date-time patterns taken (DateTimePattern): it
// passes every event on and refuses, before the validator sees it, a string at a recorded member that does not
// match the pattern. It follows the document's path only as far as it leads to a recorded member.
template <typename Handler> class DateTimeCheck
{
public:
    using Ch = typename Handler::Ch;

    DateTimeCheck(Handler& handler, const DateTimePattern& pattern) : handler(handler), pattern(pattern)
    {
        for (std::size_t i = 0; i < pattern.members().size(); ++i)
            root |= Mask(1) << i;
        levels.reserve(16);
    }

    // After a refusal: the member's schema and the document's pointer, as the validator would name them.
    bool refused() const { return !refusedSchema.empty(); }
    const std::string& refusedSchemaPointer() const { return refusedSchema; }
    const std::string& refusedDocumentPointer() const { return refusedDocument; }

    bool Null() { return value() && handler.Null(); }
    bool Bool(bool b) { return value() && handler.Bool(b); }
    bool Int(int i) { return value() && handler.Int(i); }
    bool Uint(unsigned u) { return value() && handler.Uint(u); }
    bool Int64(int64_t i) { return value() && handler.Int64(i); }
    bool Uint64(uint64_t u) { return value() && handler.Uint64(u); }
    bool Double(double d) { return value() && handler.Double(d); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return value() && handler.RawNumber(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        const Mask here = valueMask();
        if (here != 0 && endsHere(here) && !DateTimePattern::matches(text, length))
            return refuse(here);
        return handler.String(text, length, copy);
    }
    bool StartObject()
    {
        levels.push_back({valueMask(), false, 0, {}, 0});
        return handler.StartObject();
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        if (!levels.empty()) {
            Level& level = levels.back();
            level.keyMask = childMask(level.mask, std::string(), text, length);
            if (level.keyMask != 0)
                level.key.assign(text, length);
        }
        return handler.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType count)
    {
        leave();
        return handler.EndObject(count);
    }
    bool StartArray()
    {
        levels.push_back({valueMask(), true, 0, {}, 0});
        return handler.StartArray();
    }
    bool EndArray(rapidjson::SizeType count)
    {
        leave();
        return handler.EndArray(count);
    }

private:
    using Mask = std::uint32_t;
    static const std::size_t maxMembers = DateTimePattern::maxMembers;
    static_assert(maxMembers <= 32, "one bit of the mask for each member");

    struct Level
    {
        Mask mask; // the recorded members whose path leads through this container
        bool array;
        Mask keyMask; // objects: those that go on through the last key
        std::string key;
        std::size_t elements; // arrays: the elements begun so far
    };

    // The members the value now beginning lies on the path of; an array element is counted.
    Mask valueMask()
    {
        if (levels.empty())
            return root;
        Level& level = levels.back();
        if (!level.array)
            return level.keyMask;
        ++level.elements;
        return level.mask == 0 ? 0 : childMask(level.mask, "*", nullptr, 0);
    }
    bool value()
    {
        valueMask();
        return true;
    }
    void leave()
    {
        if (!levels.empty())
            levels.pop_back();
    }

    // Of the members in mask, those whose next step (at the current depth) is the array items or the given name.
    Mask childMask(Mask mask, const std::string& items, const Ch* name, rapidjson::SizeType length) const
    {
        Mask result = 0;
        const std::size_t depth = levels.size() - 1;
        for (std::size_t i = 0; mask >> i != 0; ++i) {
            if ((mask >> i & 1) == 0)
                continue;
            const std::vector<std::string>& path = pattern.members()[i].path;
            if (depth >= path.size())
                continue;
            const std::string& step = path[depth];
            if (name == nullptr ? step == items : step.size() == length && step.compare(0, length, name, length) == 0)
                result |= Mask(1) << i;
        }
        return result;
    }
    // The first member of mask whose path ends at the value now written.
    bool endsHere(Mask mask) const { return firstEndingHere(mask) < maxMembers; }
    std::size_t firstEndingHere(Mask mask) const
    {
        for (std::size_t i = 0; mask >> i != 0; ++i) {
            if ((mask >> i & 1) != 0 && pattern.members()[i].path.size() == levels.size())
                return i;
        }
        return maxMembers;
    }
    bool refuse(Mask mask)
    {
        refusedSchema = pattern.members()[firstEndingHere(mask)].schemaPointer;
        refusedDocument = "#";
        for (const Level& level : levels)
            refusedDocument += "/" + (level.array ? std::to_string(level.elements - 1) : level.key);
        return false;
    }

    Handler& handler;
    const DateTimePattern& pattern;
    Mask root = 0;
    std::vector<Level> levels;
    std::string refusedSchema;
    std::string refusedDocument;
};
