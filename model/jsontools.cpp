#include "model/jsontools.h"

#include "model/jsonmembernames.h"
#include "model/jsontextguard.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcJsonTools, "tevnet.qvSynchronizer.qvtools.jsontools")

namespace {

constexpr std::size_t readBufferSize = 65536;
constexpr std::size_t nearContextBefore = 20;
constexpr std::size_t nearContextLength = 40;
// A repeated member name is shown with at most this many bytes.
constexpr std::size_t shownNameLength = 64;

// Hands the parser a text piece by piece, each piece only as far as the guard admits it, and at most `limit`
// bytes of it; then it reports the end of input. Whether the text went on beyond the limit is remembered, so that
// a text cut off at the limit is never taken for a complete one. `read` fills a buffer with the next bytes and
// answers how many; 0 at the end.
class CheckedReadStream
{
public:
    typedef char Ch;
    using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    CheckedReadStream(Source read, std::size_t limit, JsonTextGuard& guard)
        : read(std::move(read)),
          limit(limit),
          guard(guard),
          buffer(readBufferSize + 1)
    {
        current = end = buffer.data();
        refill();
    }

    Ch Peek() const { return *current; }
    Ch Take()
    {
        const Ch c = *current;
        if (current < end && ++current == end)
            refill();
        return c;
    }
    std::size_t Tell() const { return consumed + static_cast<std::size_t>(current - buffer.data()); }

    Ch* PutBegin()
    {
        RAPIDJSON_ASSERT(false);
        return nullptr;
    }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    std::size_t PutEnd(Ch*)
    {
        RAPIDJSON_ASSERT(false);
        return 0;
    }

    bool exceeded() const { return limitExceeded; }

private:
    // The buffer always ends with a zero after the admitted bytes, which the parser reads as the end of input.
    void refill()
    {
        consumed += static_cast<std::size_t>(end - buffer.data());
        current = end = buffer.data();
        *end = '\0';
        if (stopped)
            return;
        const std::size_t room = std::min(readBufferSize, limit - taken);
        if (room == 0) {
            char probe = 0;
            limitExceeded = read(&probe, 1) > 0;
            stopped = true;
            return;
        }
        const std::size_t got = read(buffer.data(), room);
        taken += got;
        const std::size_t admitted = guard.admit(buffer.data(), got);
        stopped = got == 0 || admitted < got;
        end = buffer.data() + admitted;
        *end = '\0';
    }

    Source read;
    const std::size_t limit;
    JsonTextGuard& guard;
    std::vector<char> buffer;
    char* current = nullptr;
    char* end = nullptr;
    std::size_t consumed = 0;
    std::size_t taken = 0;
    bool stopped = false;
    bool limitExceeded = false;
};

// A source of the stream that copies from a text held in memory.
CheckedReadStream::Source memorySource(const char* data, std::size_t length)
{
    return [data, length, offset = std::size_t(0)](char* buffer, std::size_t capacity) mutable {
        const std::size_t count = std::min(capacity, length - offset);
        if (count > 0)
            std::memcpy(buffer, data + offset, count);
        offset += count;
        return count;
    };
}

// Passes the parser's events on and stops the parse at the first member name that the innermost open object
// already holds.
template <typename Handler> class UniqueNamesHandler
{
public:
    typedef char Ch;

    UniqueNamesHandler(Handler& next, JsonMemberNames& names) : next(next), names(names) { }

    bool Null() { return next.Null(); }
    bool Bool(bool b) { return next.Bool(b); }
    bool Int(int i) { return next.Int(i); }
    bool Uint(unsigned u) { return next.Uint(u); }
    bool Int64(int64_t i) { return next.Int64(i); }
    bool Uint64(uint64_t u) { return next.Uint64(u); }
    bool Double(double d) { return next.Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) { return next.RawNumber(str, length, copy); }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return next.String(str, length, copy); }
    bool StartObject()
    {
        names.startObject();
        return next.StartObject();
    }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        if (!names.add(str, length)) {
            nameRepeated = true;
            return false;
        }
        return next.Key(str, length, copy);
    }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        names.end();
        return next.EndObject(memberCount);
    }
    bool StartArray()
    {
        names.startArray();
        return next.StartArray();
    }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        names.end();
        return next.EndArray(elementCount);
    }

    bool repeated() const { return nameRepeated; }

private:
    Handler& next;
    JsonMemberNames& names;
    bool nameRepeated = false;
};

// Passes the parser's events on and stops the parse once values nest deeper than the limit. The schema validator
// walks all open levels on every event, so without a bound a deeply nested file takes time quadratic in its depth.
template <typename Handler> class DepthLimitingHandler
{
public:
    typedef char Ch;

    DepthLimitingHandler(Handler& next, unsigned limit) : next(next), limit(limit) { }

    bool Null() { return next.Null(); }
    bool Bool(bool b) { return next.Bool(b); }
    bool Int(int i) { return next.Int(i); }
    bool Uint(unsigned u) { return next.Uint(u); }
    bool Int64(int64_t i) { return next.Int64(i); }
    bool Uint64(uint64_t u) { return next.Uint64(u); }
    bool Double(double d) { return next.Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) { return next.RawNumber(str, length, copy); }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return next.String(str, length, copy); }
    bool StartObject() { return enter() && next.StartObject(); }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return next.Key(str, length, copy); }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        --depth;
        return next.EndObject(memberCount);
    }
    bool StartArray() { return enter() && next.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        --depth;
        return next.EndArray(elementCount);
    }

    bool exceeded() const { return limitExceeded; }

private:
    bool enter()
    {
        if (depth >= limit) {
            limitExceeded = true;
            return false;
        }
        ++depth;
        return true;
    }

    Handler& next;
    const unsigned limit;
    unsigned depth = 0;
    bool limitExceeded = false;
};

// Passes every event on to a handler held by pointer: the schema validator wants an output handler it can also
// make itself, empty, which a handler with state of its own cannot be.
template <typename Handler> class ForwardingHandler
{
public:
    typedef char Ch;

    ForwardingHandler() = default;
    explicit ForwardingHandler(Handler& next) : next(&next) { }

    bool Null() { return next->Null(); }
    bool Bool(bool b) { return next->Bool(b); }
    bool Int(int i) { return next->Int(i); }
    bool Uint(unsigned u) { return next->Uint(u); }
    bool Int64(int64_t i) { return next->Int64(i); }
    bool Uint64(uint64_t u) { return next->Uint64(u); }
    bool Double(double d) { return next->Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) { return next->RawNumber(str, length, copy); }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return next->String(str, length, copy); }
    bool StartObject() { return next->StartObject(); }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return next->Key(str, length, copy); }
    bool EndObject(rapidjson::SizeType memberCount) { return next->EndObject(memberCount); }
    bool StartArray() { return next->StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount) { return next->EndArray(elementCount); }

private:
    Handler* next = nullptr;
};

// What a validated read found wrong, kept for the warnings.
// A schema compiled for reading, with its date-time patterns taken out: DateTimeCheck applies them by hand.
struct ReadSchema
{
    explicit ReadSchema(rapidjson::Document& schema) : dateTimes(takenFrom(schema)), compiled(schema) { }

    static DateTimePattern takenFrom(rapidjson::Document& schema)
    {
        DateTimePattern pattern;
        pattern.takeFrom(schema);
        return pattern;
    }

    const DateTimePattern dateTimes;
    const rapidjson::SchemaDocument compiled;
};

struct ValidationOutcome
{
    rapidjson::ParseResult result;
    bool tooDeep = false;
    bool nameRepeated = false;
    std::string repeatedName;
    bool valid = true;
    std::string schemaPointer;
    std::string keyword;
    std::string documentPointer;
};

// Parses the stream into the output handler while validating every value against the schema; the output sees an
// event only once the schema has accepted it, and the schema sees no object that repeats a member name. Called
// with a document, it has the form GenericDocument::Populate expects.
class ValidatingRead
{
public:
    ValidatingRead(CheckedReadStream& stream, const ReadSchema& schema, ValidationOutcome& outcome)
        : stream(stream),
          schema(schema),
          outcome(outcome)
    {
    }

    template <typename Output> bool operator()(Output& output)
    {
        rapidjson::GenericSchemaValidator<rapidjson::SchemaDocument, Output> validator(schema.compiled, output);
        DateTimeCheck<decltype(validator)> checked(validator, schema.dateTimes);
        DepthLimitingHandler<decltype(checked)> limited(checked, JsonTools::maxValidatedDepth);
        JsonMemberNames names;
        UniqueNamesHandler<decltype(limited)> unique(limited, names);
        rapidjson::Reader reader;
        outcome.result = reader.Parse<JsonTools::fileParseFlags>(stream, unique);
        outcome.tooDeep = limited.exceeded();
        outcome.nameRepeated = unique.repeated();
        outcome.repeatedName = names.repeated();
        outcome.valid = validator.IsValid() && !checked.refused();
        if (checked.refused()) {
            outcome.schemaPointer = checked.refusedSchemaPointer();
            outcome.keyword = "pattern";
            outcome.documentPointer = checked.refusedDocumentPointer();
        } else if (!outcome.valid) {
            outcome.schemaPointer = JsonTools::uriFragment(validator.GetInvalidSchemaPointer());
            outcome.keyword = validator.GetInvalidSchemaKeyword();
            outcome.documentPointer = JsonTools::uriFragment(validator.GetInvalidDocumentPointer());
        }
        return !outcome.result.IsError();
    }

private:
    CheckedReadStream& stream;
    const ReadSchema& schema;
    ValidationOutcome& outcome;
};

// How the warnings name a text: "Json file ... : /srv/qv_imp.json", "Json text ... : answer to devID".
struct TextName
{
    const char* noun;
    const char* source;
};

void warnTextTooLarge(std::size_t limit, const char* what)
{
    qCWarning(lcJsonTools) << "Json text exceeds the size limit of" << qulonglong(limit) << "bytes:" << what;
}

// The guard's refusal is what ended the read when the parser got as far as the refused byte: everything before
// it was read without a fault. A fault the parser found earlier is reported as such.
bool refusedByGuard(const JsonTextGuard& guard, const CheckedReadStream& stream)
{
    return guard.refusal() != JsonTextGuard::Refusal::None && stream.Tell() >= guard.admitted();
}

void warnGuardRefusal(const JsonTextGuard& guard, const TextName& name)
{
    qCWarning(lcJsonTools) << "Json" << name.noun << "holds" << JsonTextGuard::describe(guard.refusal()).c_str()
                           << "at offset" << qulonglong(guard.refusalOffset()) << ":" << name.source;
}

void warnRepeatedName(const std::string& member, std::size_t offset, const TextName& name)
{
    const QString shown = QString::fromUtf8(member.data(), int(std::min(member.size(), shownNameLength)));
    qCWarning(lcJsonTools) << "Json" << name.noun << "holds the member name" << shown << "twice in one object at offset"
                           << qulonglong(offset) << ":" << name.source;
}

// Reports how a validated read ended, the first fault of the text only; true when it was read whole and valid.
bool reportValidatedRead(const CheckedReadStream& stream, const JsonTextGuard& guard, const ValidationOutcome& outcome,
                         std::size_t limit, const TextName& name)
{
    if (stream.exceeded()) {
        warnTextTooLarge(limit, name.source);
        return false;
    }
    if (refusedByGuard(guard, stream)) {
        warnGuardRefusal(guard, name);
        return false;
    }
    if (outcome.nameRepeated) {
        warnRepeatedName(outcome.repeatedName, outcome.result.Offset(), name);
        return false;
    }
    if (outcome.result.IsError()) {
        qCWarning(lcJsonTools) << "Json parse error:" << int(outcome.result.Code())
                               << rapidjson::GetParseError_En(outcome.result.Code())
                               << "offset:" << qulonglong(outcome.result.Offset());
        if (outcome.tooDeep)
            qCWarning(lcJsonTools) << "Json values nest deeper than" << JsonTools::maxValidatedDepth << "levels";
        if (!outcome.valid) {
            qCWarning(lcJsonTools) << "Invalid schema:" << outcome.schemaPointer.c_str();
            qCWarning(lcJsonTools) << "Invalid keyword:" << outcome.keyword.c_str();
            qCWarning(lcJsonTools) << "Invalid document:" << outcome.documentPointer.c_str();
        }
        return false;
    }
    return true;
}

// Reads the text of `source` through the checks of an unambiguous text into read(stream, schema, outcome) and
// reports every way the read can fail.
template <typename Read>
bool readCheckedText(CheckedReadStream::Source source, std::size_t limit, const TextName& name,
                     const ReadSchema& schema, Read read)
{
    JsonTextGuard guard(true);
    CheckedReadStream stream(std::move(source), limit, guard);
    ValidationOutcome outcome;
    read(stream, schema, outcome);
    return reportValidatedRead(stream, guard, outcome, limit, name);
}

enum class FileKind { Regular, Missing, NotRegular };

// Opens the file for reading only when it is a regular file, without blocking on a FIFO. The size is that of the
// file when it was opened.
std::FILE* openRegularFile(const std::string& filePath, FileKind* kind, unsigned long long* size)
{
#ifdef Q_OS_WIN
    const QFileInfo info(QFile::decodeName(filePath.c_str()));
    if (!info.exists()) {
        *kind = FileKind::Missing;
        return nullptr;
    }
    if (!info.isFile()) {
        *kind = FileKind::NotRegular;
        return nullptr;
    }
    *size = static_cast<unsigned long long>(info.size());
    std::FILE* file = std::fopen(filePath.c_str(), "rb");
    *kind = file ? FileKind::Regular : FileKind::Missing;
    return file;
#else
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *kind = FileKind::Missing;
        return nullptr;
    }
    struct stat info
    { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *kind = FileKind::NotRegular;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
        *kind = FileKind::Missing;
        return nullptr;
    }
    *kind = FileKind::Regular;
    *size = static_cast<unsigned long long>(info.st_size);
    return file;
#endif
}

QString textNear(const QByteArray& text, std::size_t offset)
{
    const std::size_t start = offset < nearContextBefore ? 0 : offset - nearContextBefore;
    if (start >= static_cast<std::size_t>(text.size()))
        return QString();
    return QString::fromUtf8(text.mid(static_cast<int>(start), static_cast<int>(nearContextLength)));
}

void warnParseFailure(const QByteArray& text, const rapidjson::ParseResult& result)
{
    qCWarning(lcJsonTools) << "RapidJson failed to parse the document:";
    qCWarning(lcJsonTools) << "Parse error: " << int(result.Code());
    qCWarning(lcJsonTools) << "Near: " << textNear(text, result.Offset());
}

} // namespace

rapidjson::Value JsonTools::makeNumber(qint64 value)
{
    return value == 0 ? rapidjson::Value() : rapidjson::Value(static_cast<int64_t>(value));
}

rapidjson::Value JsonTools::makeNumber(quint64 value)
{
    return value == 0 ? rapidjson::Value() : rapidjson::Value(static_cast<uint64_t>(value));
}

rapidjson::Value JsonTools::makeNumber(int value)
{
    return value == 0 ? rapidjson::Value() : rapidjson::Value(value);
}

rapidjson::Value JsonTools::makeNumber(uint value)
{
    return value == 0 ? rapidjson::Value() : rapidjson::Value(static_cast<unsigned>(value));
}

rapidjson::Value JsonTools::makeNumber(long value)
{
    return makeNumber(static_cast<qint64>(value));
}

rapidjson::Value JsonTools::makeNumber(unsigned long value)
{
    return makeNumber(static_cast<quint64>(value));
}

namespace {

// The member, or null when it is missing or holds null; the lookup throws "IsObject()" on a non-object.
const rapidjson::Value* presentMember(const rapidjson::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd() || member->value.IsNull())
        return nullptr;
    return &member->value;
}

} // namespace

uint JsonTools::getUint(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    return value ? value->GetUint() : 0;
}

int JsonTools::getInt(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    return value ? value->GetInt() : 0;
}

qint64 JsonTools::getInt64(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    return value ? value->GetInt64() : 0;
}

quint64 JsonTools::getUint64(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    return value ? value->GetUint64() : 0;
}

bool JsonTools::getBool(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    return value ? value->GetBool() : false;
}

QString JsonTools::getString(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value* value = presentMember(object, key);
    // Without a length the text ends at its first NUL character.
    return value ? QString::fromUtf8(value->GetString()) : QString();
}

QString JsonTools::getString(rapidjson::Value::ConstValueIterator element, const char* key)
{
    return getString(*element, key);
}

rapidjson::ParseResult JsonTools::parse(const char* data, std::size_t length, rapidjson::Document& document,
                                        const char* source, Checks checks)
{
    if (length > maxTextSize) {
        warnTextTooLarge(maxTextSize, source);
        return rapidjson::ParseResult(rapidjson::kParseErrorTermination, maxTextSize);
    }
    // A byte order mark is no part of the text (the parser of a whole text in memory always skipped it).
    const char byteOrderMark[] = "\xEF\xBB\xBF";
    if (length >= 3 && std::memcmp(data, byteOrderMark, 3) == 0) {
        data += 3;
        length -= 3;
    }
    const TextName name{"text", source};
    JsonTextGuard guard(checks == Checks::Unambiguous);
    CheckedReadStream stream(memorySource(data, length), length, guard);
    JsonMemberNames names;
    bool nameRepeated = false;
    rapidjson::ParseResult result;
    rapidjson::Document parsed;
    const auto generate = [&](rapidjson::Document& output) {
        rapidjson::Reader reader;
        if (checks == Checks::Unambiguous) {
            UniqueNamesHandler<rapidjson::Document> unique(output, names);
            result = reader.Parse<parseFlags>(stream, unique);
            nameRepeated = unique.repeated();
        } else {
            result = reader.Parse<parseFlags>(stream, output);
        }
        return !result.IsError();
    };
    parsed.Populate(generate);
    if (refusedByGuard(guard, stream)) {
        warnGuardRefusal(guard, name);
        return rapidjson::ParseResult(rapidjson::kParseErrorTermination, guard.refusalOffset());
    }
    if (nameRepeated) {
        warnRepeatedName(names.repeated(), result.Offset(), name);
        return result;
    }
    if (!result.IsError())
        document.Swap(parsed);
    return result;
}

rapidjson::ParseResult JsonTools::parse(const QByteArray& text, rapidjson::Document& document, const char* source,
                                        Checks checks)
{
    return parse(text.constData(), static_cast<std::size_t>(text.size()), document, source, checks);
}

bool JsonTools::loadSchema(const std::string& schemaName, rapidjson::Document& schema)
{
    const QString path = QStringLiteral(":/resources/") + QString::fromStdString(schemaName) + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcJsonTools) << "Failed to load json from file" << path;
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    const QByteArray text = stream.readAll().toUtf8();
    const rapidjson::ParseResult result = parse(text, schema);
    if (result.IsError()) {
        warnParseFailure(text, result);
        return false;
    }
    return true;
}

namespace {

// Opens the file and hands its text to read(stream, schema, outcome); true only when the whole file was read and
// is valid.
template <typename Read>
bool loadValidatedFile(const std::string& filePath, const std::string& schemaName, std::size_t maxSize, Read read)
{
    rapidjson::Document schema;
    if (!JsonTools::loadSchema(schemaName, schema))
        return false;
    const ReadSchema compiled(schema);

    FileKind kind = FileKind::Missing;
    unsigned long long fileSize = 0;
    std::FILE* file = openRegularFile(filePath, &kind, &fileSize);
    if (kind == FileKind::NotRegular) {
        qCWarning(lcJsonTools) << "Json file is not a regular file:" << filePath.c_str();
        return false;
    }
    if (!file) {
        qCWarning(lcJsonTools) << "Unable loading file" << filePath.c_str();
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    if (fileSize > maxSize) {
        warnTextTooLarge(maxSize, filePath.c_str());
        return false;
    }
    const auto fromFile = [file](char* buffer, std::size_t capacity) { return std::fread(buffer, 1, capacity, file); };
    if (!readCheckedText(fromFile, maxSize, TextName{"file", filePath.c_str()}, compiled, read))
        return false;
    // A read error ends the text early, which the parser may take for its end.
    if (std::ferror(file)) {
        qCWarning(lcJsonTools) << "Json file could not be read to its end:" << filePath.c_str();
        return false;
    }
    return true;
}

template <typename Read>
bool readValidatedText(const char* data, std::size_t length, const char* source, const std::string& schemaName,
                       std::size_t maxSize, Read read)
{
    rapidjson::Document schema;
    if (!JsonTools::loadSchema(schemaName, schema))
        return false;
    const ReadSchema compiled(schema);
    if (length > maxSize) {
        warnTextTooLarge(maxSize, source);
        return false;
    }
    return readCheckedText(memorySource(data, length), maxSize, TextName{"text", source}, compiled, read);
}

// A read into one document.
auto intoDocument(rapidjson::Document& parsed)
{
    return [&parsed](CheckedReadStream& stream, const ReadSchema& schema, ValidationOutcome& outcome) {
        ValidatingRead read(stream, schema, outcome);
        parsed.Populate(read);
    };
}

// A read whose events go to the element stream.
auto intoStream(JsonElementStream& events)
{
    return [&events](CheckedReadStream& stream, const ReadSchema& schema, ValidationOutcome& outcome) {
        ValidatingRead read(stream, schema, outcome);
        ForwardingHandler<JsonElementStream> output(events);
        read(output);
    };
}

} // namespace

bool JsonTools::loadValidated(const std::string& filePath, const std::string& schemaName, rapidjson::Document& document,
                              std::size_t maxSize)
{
    rapidjson::Document parsed;
    const bool loaded = loadValidatedFile(filePath, schemaName, maxSize, intoDocument(parsed));
    if (loaded)
        document.Swap(parsed);
    return loaded;
}

bool JsonTools::loadValidated(const std::string& filePath, const std::string& schemaName, JsonElementStream& events,
                              std::size_t maxSize)
{
    return loadValidatedFile(filePath, schemaName, maxSize, intoStream(events));
}

bool JsonTools::readValidated(const char* data, std::size_t length, const char* source, const std::string& schemaName,
                              rapidjson::Document& document, std::size_t maxSize)
{
    rapidjson::Document parsed;
    const bool loaded = readValidatedText(data, length, source, schemaName, maxSize, intoDocument(parsed));
    if (loaded)
        document.Swap(parsed);
    return loaded;
}

bool JsonTools::readValidated(const char* data, std::size_t length, const char* source, const std::string& schemaName,
                              JsonElementStream& events, std::size_t maxSize)
{
    return readValidatedText(data, length, source, schemaName, maxSize, intoStream(events));
}

void JsonTools::reportWriteViolation(const std::string& schemaPointer, const char* keyword,
                                     const std::string& documentPointer)
{
    qCWarning(lcJsonTools) << "Invalid schema: " << schemaPointer.c_str();
    qCWarning(lcJsonTools) << "Invalid keyword: " << keyword;
    qCWarning(lcJsonTools) << "Invalid document: " << documentPointer.c_str();
}
