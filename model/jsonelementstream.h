#pragma once

#include "model/jsonvaluebuilder.h"
#include "model/rapidjson.h"

#include <functional>
#include <string>

// Reader events of a JSON object whose large part is one array member of the root: every element of that array is
// built on its own, handed to a function as soon as it is complete and dropped before the next one, while the rest
// of the root is kept as a document. Only the first root member of that name is streamed, the one FindMember finds;
// the root keeps it as an empty array.
class JsonElementStream
{
public:
    typedef char Ch;
    using ElementHandler = std::function<void(rapidjson::Value& element)>;

    JsonElementStream(const std::string& arrayKey, ElementHandler handleElement);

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

    // The root without the streamed elements, once the last event has been seen; null before.
    rapidjson::Document& root() { return rootDocument; }

private:
    // A value begins (a scalar is one whole value): in the current element, or in the root.
    template <typename Event> bool valueEvent(Event event, bool startsArray);
    template <typename Event> bool elementEvent(Event event);
    template <typename Event> bool rootEvent(Event event);

    const std::string arrayKey;
    ElementHandler handleElement;
    rapidjson::Document rootDocument;
    JsonValueBuilder rootBuilder;
    rapidjson::Document::AllocatorType elementAllocator;
    JsonValueBuilder element;
    bool keySeen = false;
    bool arrayNext = false;
    bool streaming = false;
};
