#pragma once

#include "model/rapidjson.h"

#include <vector>

// Builds one JSON value from the events of a reader (the handler form GenericReader and the schema validator
// call), with its strings and containers in the given allocator. Keys and strings are always copied, so the events
// may come from any stream.
class JsonValueBuilder
{
public:
    typedef char Ch;

    explicit JsonValueBuilder(rapidjson::Document::AllocatorType& allocator);

    bool Null();
    bool Bool(bool b);
    bool Int(int i);
    bool Uint(unsigned u);
    bool Int64(int64_t i);
    bool Uint64(uint64_t u);
    bool Double(double d);
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy);
    bool String(const Ch* str, rapidjson::SizeType length, bool copy);
    bool StartObject();
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy);
    bool EndObject(rapidjson::SizeType memberCount);
    bool StartArray();
    bool EndArray(rapidjson::SizeType elementCount);

    // Objects and arrays begun and not yet ended: 1 inside the outermost one.
    unsigned openContainers() const { return open; }
    // A whole value has been built and not yet taken.
    bool complete() const { return open == 0 && stack.size() == 1; }
    // Moves the whole value out; the builder is empty afterwards.
    rapidjson::Value take();

private:
    bool push(rapidjson::Value&& value);

    rapidjson::Document::AllocatorType& allocator;
    // The values of every open container, each container before its members (key, value) or elements.
    std::vector<rapidjson::Value> stack;
    unsigned open = 0;
};
