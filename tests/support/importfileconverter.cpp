/*
 * Copies a JSON export to an import file by streaming it through rapidjson. A Reader parses the
 * file through a 64 KiB buffer and hands each SAX event to RootMemberFilter, which forwards it to
 * a PrettyWriter unless it belongs to the root's "de-registrations" or "device" member. The filter
 * tracks nesting depth and a count of open skipped containers, so a dropped member is passed over
 * without ever being built in memory.
 */
#include "support/importfileconverter.h"

#include "model/rapidjson.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using Writer = rapidjson::PrettyWriter<rapidjson::FileWriteStream>;

// Passes the reader's events on to the writer, except the value of a root member that is left out (and its key).
class RootMemberFilter
{
public:
    // rapidjson's Reader requires this character type of a handler.
    typedef char Ch;

    explicit RootMemberFilter(Writer& writer) : writer(writer) { }

    bool Null()
    {
        return value([this] { return writer.Null(); });
    }
    bool Bool(bool b)
    {
        return value([=] { return writer.Bool(b); });
    }
    bool Int(int i)
    {
        return value([=] { return writer.Int(i); });
    }
    bool Uint(unsigned u)
    {
        return value([=] { return writer.Uint(u); });
    }
    bool Int64(int64_t i)
    {
        return value([=] { return writer.Int64(i); });
    }
    bool Uint64(uint64_t u)
    {
        return value([=] { return writer.Uint64(u); });
    }
    bool Double(double d)
    {
        return value([=] { return writer.Double(d); });
    }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        return value([=] { return writer.RawNumber(str, length, copy); });
    }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        return value([=] { return writer.String(str, length, copy); });
    }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        // Keys inside a skipped container are dropped along with it.
        if (skipping > 0)
            return true;
        // depth is 1 only between the root object's braces, so nested members with these names are
        // kept.
        if (depth == 1 && (isKey(str, length, "de-registrations") || isKey(str, length, "device"))) {
            skipNext = true;
            return true;
        }
        return writer.Key(str, length, copy);
    }
    bool StartObject()
    {
        return open([this] { return writer.StartObject(); });
    }
    bool EndObject(rapidjson::SizeType count)
    {
        return close([=] { return writer.EndObject(count); });
    }
    bool StartArray()
    {
        return open([this] { return writer.StartArray(); });
    }
    bool EndArray(rapidjson::SizeType count)
    {
        return close([=] { return writer.EndArray(count); });
    }

private:
    static bool isKey(const Ch* str, rapidjson::SizeType length, const char* name)
    {
        return length == std::strlen(name) && std::memcmp(str, name, length) == 0;
    }
    template <typename Write> bool value(Write write)
    {
        if (skipping > 0)
            return true;
        // A scalar that follows a dropped key is swallowed here, which clears the flag; a
        // container that follows one is handled by open().
        if (skipNext) {
            skipNext = false;
            return true;
        }
        return write();
    }
    template <typename Write> bool open(Write write)
    {
        // depth counts every open container, skipped or not, so close() keeps it balanced.
        ++depth;
        // For "device": {"a": [1]}, the object raises skipping to 1 and the array raises it to 2.
        // The two closes bring it back to 0, after which writing resumes.
        if (skipping > 0 || skipNext) {
            skipNext = false;
            ++skipping;
            return true;
        }
        return write();
    }
    template <typename Write> bool close(Write write)
    {
        --depth;
        if (skipping > 0) {
            --skipping;
            return true;
        }
        return write();
    }

    Writer& writer;
    unsigned depth = 0;
    unsigned skipping = 0;
    bool skipNext = false;
};

} // namespace

bool ImportFileConverter::convert(const QString& exportPath, const QString& importPath, QString* error)
{
    FilePointer in(std::fopen(QFile::encodeName(exportPath).constData(), "rb"), &std::fclose);
    FilePointer out(std::fopen(QFile::encodeName(importPath).constData(), "wb"), &std::fclose);
    if (!in || !out) {
        *error = QStringLiteral("cannot open %1 or %2").arg(exportPath, importPath);
        return false;
    }
    std::vector<char> inBuffer(65536);
    std::vector<char> outBuffer(65536);
    rapidjson::FileReadStream input(in.get(), inBuffer.data(), inBuffer.size());
    rapidjson::FileWriteStream output(out.get(), outBuffer.data(), outBuffer.size());
    Writer writer(output);
    RootMemberFilter filter(writer);
    rapidjson::Reader reader;
    // Iterative parsing keeps deep nesting off the call stack. Every skipped event returns true,
    // so the parse continues through it.
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(input, filter);
    if (result.IsError()) {
        *error = QStringLiteral("%1 is no JSON text: error %2 at offset %3")
                     .arg(exportPath)
                     .arg(int(result.Code()))
                     .arg(qulonglong(result.Offset()));
        return false;
    }
    // The write stream buffers its output, so it must be flushed before the tail reaches the file.
    // fclose is checked because the last write can fail only then; release() hands the file over
    // so the deleter does not close it again.
    output.Flush();
    if (std::ferror(out.get()) || std::fclose(out.release()) != 0) {
        *error = QStringLiteral("cannot write %1").arg(importPath);
        return false;
    }
    return true;
}
