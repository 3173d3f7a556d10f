#include "model/jsontools.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>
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

// Hands the parser at most `limit` bytes of the file and then reports the end of input; whether the file went on
// beyond the limit is remembered, so that a text cut off at the limit is never taken for a complete one.
class LimitedReadStream
{
public:
    typedef char Ch;

    LimitedReadStream(rapidjson::FileReadStream& source, std::size_t limit) : source(source), limit(limit) { }

    Ch Peek() const { return atLimit() ? '\0' : source.Peek(); }
    Ch Take() { return atLimit() ? '\0' : source.Take(); }
    std::size_t Tell() const { return source.Tell(); }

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
    bool atLimit() const
    {
        if (source.Tell() < limit)
            return false;
        if (source.Peek() != '\0')
            limitExceeded = true;
        return true;
    }

    rapidjson::FileReadStream& source;
    const std::size_t limit;
    mutable bool limitExceeded = false;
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
struct ValidationOutcome
{
    rapidjson::ParseResult result;
    bool tooDeep = false;
    bool valid = true;
    std::string schemaPointer;
    std::string keyword;
    std::string documentPointer;
};

// Parses the stream into the output handler while validating every value against the schema; the output sees an
// event only once the schema has accepted it. Called with a document, it has the form GenericDocument::Populate
// expects.
class ValidatingRead
{
public:
    ValidatingRead(LimitedReadStream& stream, const rapidjson::SchemaDocument& schema, ValidationOutcome& outcome)
        : stream(stream),
          schema(schema),
          outcome(outcome)
    {
    }

    template <typename Output> bool operator()(Output& output)
    {
        rapidjson::GenericSchemaValidator<rapidjson::SchemaDocument, Output> validator(schema, output);
        DepthLimitingHandler<decltype(validator)> limited(validator, JsonTools::maxValidatedDepth);
        rapidjson::Reader reader;
        outcome.result = reader.Parse<JsonTools::fileParseFlags>(stream, limited);
        outcome.tooDeep = limited.exceeded();
        outcome.valid = validator.IsValid();
        if (!outcome.valid) {
            outcome.schemaPointer = JsonTools::uriFragment(validator.GetInvalidSchemaPointer());
            outcome.keyword = validator.GetInvalidSchemaKeyword();
            outcome.documentPointer = JsonTools::uriFragment(validator.GetInvalidDocumentPointer());
        }
        return !outcome.result.IsError();
    }

private:
    LimitedReadStream& stream;
    const rapidjson::SchemaDocument& schema;
    ValidationOutcome& outcome;
};

void warnTextTooLarge(const char* what)
{
    qCWarning(lcJsonTools) << "Json text exceeds the size limit of" << qulonglong(JsonTools::maxTextSize)
                           << "bytes:" << what;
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

rapidjson::ParseResult JsonTools::parse(const char* data, std::size_t length, rapidjson::Document& document)
{
    if (length > maxTextSize) {
        warnTextTooLarge("in memory");
        return rapidjson::ParseResult(rapidjson::kParseErrorTermination, maxTextSize);
    }
    document.Parse<parseFlags>(data, length);
    return rapidjson::ParseResult(document.GetParseError(), document.GetErrorOffset());
}

rapidjson::ParseResult JsonTools::parse(const QByteArray& text, rapidjson::Document& document)
{
    return parse(text.constData(), static_cast<std::size_t>(text.size()), document);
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

// Opens the file, hands its text under the size limit to read(stream, schema, outcome) and reports every way the
// read can fail; true only when the whole file was read and is valid.
template <typename Read> bool readValidatedFile(const std::string& filePath, const std::string& schemaName, Read read)
{
    rapidjson::Document schema;
    if (!JsonTools::loadSchema(schemaName, schema))
        return false;
    const rapidjson::SchemaDocument compiled(schema);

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
    if (fileSize > JsonTools::maxTextSize) {
        warnTextTooLarge(filePath.c_str());
        return false;
    }

    std::vector<char> buffer(readBufferSize);
    rapidjson::FileReadStream fileStream(file, buffer.data(), buffer.size());
    LimitedReadStream stream(fileStream, JsonTools::maxTextSize);
    ValidationOutcome outcome;
    read(stream, compiled, outcome);

    if (stream.exceeded()) {
        warnTextTooLarge(filePath.c_str());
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
    // The parser takes a zero byte for the end of the text: whatever follows it would go unread.
    if (stream.Tell() < fileSize) {
        qCWarning(lcJsonTools) << "Json file holds a zero byte at offset" << qulonglong(stream.Tell()) << ":"
                               << filePath.c_str();
        return false;
    }
    return true;
}

} // namespace

bool JsonTools::loadValidated(const std::string& filePath, const std::string& schemaName, rapidjson::Document& document)
{
    rapidjson::Document parsed;
    const bool loaded = readValidatedFile(
        filePath, schemaName,
        [&parsed](LimitedReadStream& stream, const rapidjson::SchemaDocument& schema, ValidationOutcome& outcome) {
            ValidatingRead read(stream, schema, outcome);
            parsed.Populate(read);
        });
    if (loaded)
        document.Swap(parsed);
    return loaded;
}

bool JsonTools::loadValidated(const std::string& filePath, const std::string& schemaName, JsonElementStream& events)
{
    return readValidatedFile(
        filePath, schemaName,
        [&events](LimitedReadStream& stream, const rapidjson::SchemaDocument& schema, ValidationOutcome& outcome) {
            ValidatingRead read(stream, schema, outcome);
            ForwardingHandler<JsonElementStream> output(events);
            read(output);
        });
}

void JsonTools::reportWriteViolation(const std::string& schemaPointer, const char* keyword,
                                     const std::string& documentPointer)
{
    qCWarning(lcJsonTools) << "Invalid schema: " << schemaPointer.c_str();
    qCWarning(lcJsonTools) << "Invalid keyword: " << keyword;
    qCWarning(lcJsonTools) << "Invalid document: " << documentPointer.c_str();
}
