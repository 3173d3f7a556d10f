/*
 * Sends each reader event either to the root builder or, while the named array is streamed, to the
 * element builder. Key spots the array's name among the root object's own members, and the value
 * after it starts streaming only if it is an array. Each element is built in its own allocator and
 * handed on once complete; the array's closing event reaches the root as an empty array.
 */
#include "model/jsonelementstream.h"

#include <utility>

JsonElementStream::JsonElementStream(const std::string& arrayKey, ElementHandler handleElement)
    : arrayKey(arrayKey),
      handleElement(std::move(handleElement)),
      rootBuilder(rootDocument.GetAllocator()),
      element(elementAllocator)
{
}

template <typename Event> bool JsonElementStream::valueEvent(Event event, bool startsArray)
{
    // Whatever value follows the matched key clears arrayNext, so a scalar or object under that
    // name stays in the root. Example: in {"n":1,"list":[...]} with arrayKey "list", the
    // StartArray after Key "list" sets streaming but itself goes to the root, which then holds an
    // open array.
    if (streaming)
        return elementEvent(event);
    if (arrayNext) {
        arrayNext = false;
        streaming = startsArray;
    }
    return rootEvent(event);
}

template <typename Event> bool JsonElementStream::elementEvent(Event event)
{
    if (!event(element))
        return false;
    if (element.complete()) {
        {
            // The inner scope ends value before Clear releases the memory its strings and members
            // sit in, so a handler must not keep pointers into the element past its call.
            rapidjson::Value value = element.take();
            handleElement(value);
        }
        // The element's strings and containers go before the next element is built.
        elementAllocator.Clear();
    }
    return true;
}

template <typename Event> bool JsonElementStream::rootEvent(Event event)
{
    if (!event(rootBuilder))
        return false;
    if (rootBuilder.complete()) {
        rapidjson::Value value = rootBuilder.take();
        // Swapping through the Value base exchanges only the value and leaves rootDocument's
        // allocator, which rootBuilder filled, in place.
        static_cast<rapidjson::Value&>(rootDocument).Swap(value);
    }
    return true;
}

bool JsonElementStream::Null()
{
    return valueEvent([](JsonValueBuilder& to) { return to.Null(); }, false);
}

bool JsonElementStream::Bool(bool b)
{
    return valueEvent([b](JsonValueBuilder& to) { return to.Bool(b); }, false);
}

bool JsonElementStream::Int(int i)
{
    return valueEvent([i](JsonValueBuilder& to) { return to.Int(i); }, false);
}

bool JsonElementStream::Uint(unsigned u)
{
    return valueEvent([u](JsonValueBuilder& to) { return to.Uint(u); }, false);
}

bool JsonElementStream::Int64(int64_t i)
{
    return valueEvent([i](JsonValueBuilder& to) { return to.Int64(i); }, false);
}

bool JsonElementStream::Uint64(uint64_t u)
{
    return valueEvent([u](JsonValueBuilder& to) { return to.Uint64(u); }, false);
}

bool JsonElementStream::Double(double d)
{
    return valueEvent([d](JsonValueBuilder& to) { return to.Double(d); }, false);
}

bool JsonElementStream::RawNumber(const Ch* str, rapidjson::SizeType length, bool copy)
{
    return valueEvent([=](JsonValueBuilder& to) { return to.RawNumber(str, length, copy); }, false);
}

bool JsonElementStream::String(const Ch* str, rapidjson::SizeType length, bool copy)
{
    return valueEvent([=](JsonValueBuilder& to) { return to.String(str, length, copy); }, false);
}

bool JsonElementStream::StartObject()
{
    return valueEvent([](JsonValueBuilder& to) { return to.StartObject(); }, false);
}

bool JsonElementStream::Key(const Ch* str, rapidjson::SizeType length, bool copy)
{
    const auto key = [=](JsonValueBuilder& to) { return to.Key(str, length, copy); };
    if (streaming)
        return elementEvent(key);
    // Only keys of the root object itself (one open container) can name the array, and only the
    // first match counts; the comparison uses the key's length, so "lis" or "lists" does not match
    // "list".
    if (rootBuilder.openContainers() == 1 && !keySeen && arrayKey.compare(0, std::string::npos, str, length) == 0) {
        keySeen = true;
        arrayNext = true;
    }
    return rootEvent(key);
}

bool JsonElementStream::EndObject(rapidjson::SizeType memberCount)
{
    const auto end = [memberCount](JsonValueBuilder& to) { return to.EndObject(memberCount); };
    return streaming ? elementEvent(end) : rootEvent(end);
}

bool JsonElementStream::StartArray()
{
    return valueEvent([](JsonValueBuilder& to) { return to.StartArray(); }, true);
}

bool JsonElementStream::EndArray(rapidjson::SizeType elementCount)
{
    // With no open container in element, no element is half built, so this event closes the
    // streamed array; its elements never reached the root, hence the count 0.
    if (streaming && element.openContainers() == 0) {
        // The streamed array ends; the root keeps it without its elements.
        streaming = false;
        return rootEvent([](JsonValueBuilder& to) { return to.EndArray(0); });
    }
    const auto end = [elementCount](JsonValueBuilder& to) { return to.EndArray(elementCount); };
    return streaming ? elementEvent(end) : rootEvent(end);
}
