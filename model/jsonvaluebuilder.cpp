/*
 * Builds one rapidjson value from a reader's events using a stack. Scalars and strings are pushed
 * as they arrive. A container is pushed empty when it starts; when it ends, the members or
 * elements pushed after it are moved into it and popped. Strings and keys are copied into the
 * builder's allocator. Once the outermost value has ended it is alone on the stack, and take moves
 * it out.
 */
#include "model/jsonvaluebuilder.h"

#include <utility>

JsonValueBuilder::JsonValueBuilder(rapidjson::Document::AllocatorType& allocator) : allocator(allocator)
{
}

bool JsonValueBuilder::Null()
{
    return push(rapidjson::Value());
}

bool JsonValueBuilder::Bool(bool b)
{
    return push(rapidjson::Value(b));
}

bool JsonValueBuilder::Int(int i)
{
    return push(rapidjson::Value(i));
}

bool JsonValueBuilder::Uint(unsigned u)
{
    return push(rapidjson::Value(u));
}

bool JsonValueBuilder::Int64(int64_t i)
{
    return push(rapidjson::Value(i));
}

bool JsonValueBuilder::Uint64(uint64_t u)
{
    return push(rapidjson::Value(u));
}

bool JsonValueBuilder::Double(double d)
{
    return push(rapidjson::Value(d));
}

bool JsonValueBuilder::RawNumber(const Ch* str, rapidjson::SizeType length, bool)
{
    // The number stays as its source text, copied into the allocator as a string value rather than
    // parsed.
    return push(rapidjson::Value(str, length, allocator));
}

bool JsonValueBuilder::String(const Ch* str, rapidjson::SizeType length, bool)
{
    return push(rapidjson::Value(str, length, allocator));
}

bool JsonValueBuilder::StartObject()
{
    ++open;
    return push(rapidjson::Value(rapidjson::kObjectType));
}

bool JsonValueBuilder::Key(const Ch* str, rapidjson::SizeType length, bool copy)
{
    // Keys go on the stack just like strings, so an object's members lie after it as key, value,
    // key, value.
    return String(str, length, copy);
}

bool JsonValueBuilder::EndObject(rapidjson::SizeType memberCount)
{
    // Example: two members give the stack [object, k1, v1, k2, v2] of size 5, so first = 5 - 4 = 1
    // and the object sits at 0; the pairs (1,2) and (3,4) are added, and resize(1) leaves only the
    // filled object.
    const std::size_t first = stack.size() - 2 * std::size_t(memberCount);
    rapidjson::Value& object = stack[first - 1];
    for (std::size_t i = first; i < stack.size(); i += 2)
        object.AddMember(stack[i], stack[i + 1], allocator);
    stack.resize(first);
    --open;
    return true;
}

bool JsonValueBuilder::StartArray()
{
    ++open;
    return push(rapidjson::Value(rapidjson::kArrayType));
}

bool JsonValueBuilder::EndArray(rapidjson::SizeType elementCount)
{
    const std::size_t first = stack.size() - std::size_t(elementCount);
    rapidjson::Value& array = stack[first - 1];
    // Reserving once for all elements keeps PushBack from growing the array step by step.
    array.Reserve(elementCount, allocator);
    for (std::size_t i = first; i < stack.size(); ++i)
        array.PushBack(stack[i], allocator);
    stack.resize(first);
    --open;
    return true;
}

rapidjson::Value JsonValueBuilder::take()
{
    // Needs at least one value on the stack; clear also drops anything left if the builder is
    // taken before complete().
    rapidjson::Value value(std::move(stack.back()));
    stack.clear();
    return value;
}

bool JsonValueBuilder::push(rapidjson::Value&& value)
{
    stack.push_back(std::move(value));
    // Every event reports success, so the builder never makes the reader stop early.
    return true;
}
