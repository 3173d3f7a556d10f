#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The member names of every open object of a text being read, to find a name that one object holds twice:
// which of the two values a reader takes is not defined for JSON (a lookup finds the first, a schema check may
// see both, a document may keep both). The names of the open objects share one buffer, so that reading a file of
// small objects costs no allocation per name; an object with many members gets an index of its own.
class JsonMemberNames
{
public:
    void startObject();
    void startArray();
    // The current container ends.
    void end();
    // False when the innermost open object already holds the name; the name is then kept for repeated().
    bool add(const char* name, std::size_t length);

    const std::string& repeated() const { return repeatedName; }

private:
    struct Level
    {
        bool object = false;
        std::size_t firstName = 0;
        std::size_t firstByte = 0;
        std::unique_ptr<std::unordered_set<std::string>> index;
    };

    // Up to this many names an object is searched name by name.
    static constexpr std::size_t namesWithoutIndex = 16;

    std::vector<Level> levels;
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> names; // offset in bytes and length, of every open object
    std::string repeatedName;
};
