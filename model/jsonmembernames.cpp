/*
 * Keeps a stack of open containers in which each level marks where its names start in the shared
 * names list and byte buffer, so closing a level cuts both back to those marks. Arrays get a level
 * too, only so that end pops the right one; add ignores them.
 */
#include "model/jsonmembernames.h"

#include <cstring>

void JsonMemberNames::startObject()
{
    levels.emplace_back();
    Level& level = levels.back();
    level.object = true;
    level.firstName = names.size();
    level.firstByte = bytes.size();
}

void JsonMemberNames::startArray()
{
    levels.emplace_back();
    levels.back().firstName = names.size();
    levels.back().firstByte = bytes.size();
}

void JsonMemberNames::end()
{
    if (levels.empty())
        return;
    names.resize(levels.back().firstName);
    bytes.resize(levels.back().firstByte);
    levels.pop_back();
}

bool JsonMemberNames::add(const char* name, std::size_t length)
{
    if (levels.empty() || !levels.back().object)
        return true;
    Level& level = levels.back();
    // Once indexed, a level's names live only in its set; emplace reports false for a name already
    // there.
    if (level.index) {
        if (level.index->emplace(name, length).second)
            return true;
        repeatedName.assign(name, length);
        return false;
    }
    for (std::size_t i = level.firstName; i < names.size(); ++i) {
        if (names[i].second == length && std::memcmp(bytes.data() + names[i].first, name, length) == 0) {
            repeatedName.assign(name, length);
            return false;
        }
    }
    // Example: with 16 names held, the 17th, already checked as new, moves all of them into an
    // index and cuts the shared buffer back to the level's marks, which is sound because this is
    // the innermost level.
    if (names.size() - level.firstName < namesWithoutIndex) {
        names.emplace_back(bytes.size(), length);
        bytes.append(name, length);
        return true;
    }
    // A wide object: its names move into an index of their own.
    level.index.reset(new std::unordered_set<std::string>());
    for (std::size_t i = level.firstName; i < names.size(); ++i)
        level.index->emplace(bytes.data() + names[i].first, names[i].second);
    level.index->emplace(name, length);
    names.resize(level.firstName);
    bytes.resize(level.firstByte);
    return true;
}
