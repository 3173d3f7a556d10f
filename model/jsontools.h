#pragma once

#include "model/datetimecheck.h"
#include "model/jsonelementstream.h"
#include "model/rapidjson.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <string>

// Typed access to JSON members, number values that write 0 as null, and reading and writing against the
// embedded JSON schemas. Wrong use of a value throws the runtime error of model/rapidjson.h; everything else that
// can fail is reported as a warning on "tevnet.qvSynchronizer.qvtools.jsontools" and a false result.
class JsonTools
{
public:
    JsonTools() = delete;

    // The size above which a text held in memory (a device answer, a registry answer) is refused, and the
    // default for files; a full device's export answer is about 44 MB. A file may be given a cap of its own.
    static constexpr std::size_t maxTextSize = 64u * 1024u * 1024u;
    // Iterative parsing keeps deeply nested input from overflowing the stack; error codes and offsets are those of
    // the recursive parse.
    static constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag;
    // The exchange files are text and must be valid UTF-8. Device answers are not checked: their yEnc strings
    // carry raw bytes of 0x80 and above.
    static constexpr unsigned fileParseFlags = parseFlags | rapidjson::kParseValidateEncodingFlag;
    // The exchange files nest a few levels; validating values nested deeper than this would take time that grows
    // with the square of the depth, so loadValidated stops the parse there.
    static constexpr unsigned maxValidatedDepth = 64;

    // What a text must keep to besides JSON's grammar. Every text passes JsonTextGuard: no zero byte, no number
    // with an overlong fraction or exponent. An unambiguous text also holds no escaped zero in a string and no
    // object with a member name twice, since readers differ in what they make of either. The files the program
    // reads are always read as unambiguous texts.
    enum class Checks { Basic, Unambiguous };

    static rapidjson::Value makeNumber(qint64 value);
    static rapidjson::Value makeNumber(quint64 value);
    static rapidjson::Value makeNumber(int value);
    static rapidjson::Value makeNumber(uint value);
    // std::int64_t and std::uint64_t are long types distinct from qint64 and quint64 on LP64 platforms.
    static rapidjson::Value makeNumber(long value);
    static rapidjson::Value makeNumber(unsigned long value);

    // A missing or null member gives 0, false or a null string; a member of another type throws.
    static uint getUint(const rapidjson::Value& object, const char* key);
    static int getInt(const rapidjson::Value& object, const char* key);
    static qint64 getInt64(const rapidjson::Value& object, const char* key);
    static quint64 getUint64(const rapidjson::Value& object, const char* key);
    static bool getBool(const rapidjson::Value& object, const char* key);
    static QString getString(const rapidjson::Value& object, const char* key);
    static QString getString(rapidjson::Value::ConstValueIterator element, const char* key);

    // Parses a JSON text held in memory with the program's parse flags; `source` names it in the warnings (the
    // device command it answers, the registry). A text above maxTextSize is not parsed: the result is
    // kParseErrorTermination at offset maxTextSize, with a warning. What the checks refuse gives a warning and
    // kParseErrorTermination at the offset of the refused part. The document receives the value only when the
    // whole text was parsed; check the returned result, not the document's own.
    static rapidjson::ParseResult parse(const char* data, std::size_t length, rapidjson::Document& document,
                                        const char* source = "in memory", Checks checks = Checks::Basic);
    static rapidjson::ParseResult parse(const QByteArray& text, rapidjson::Document& document,
                                        const char* source = "in memory", Checks checks = Checks::Basic);

    static bool loadSchema(const std::string& schemaName, rapidjson::Document& schema);

    // filePath is in the local 8-bit encoding. Only a regular file is opened (a FIFO would block, a directory has no
    // text); it must be valid UTF-8, no larger than maxSize, and pass the checks of an unambiguous text. The
    // document receives the parsed value only when the whole file was parsed and is valid. Values nested deeper
    // than maxValidatedDepth end the parse like a handler error.
    static bool loadValidated(const std::string& filePath, const std::string& schemaName, rapidjson::Document& document,
                              std::size_t maxSize = maxTextSize);
    // The same checks and warnings, with the file's events going to the stream instead of into one document: the
    // stream has seen the elements of a file that then fails, so its owner keeps their results only on true.
    static bool loadValidated(const std::string& filePath, const std::string& schemaName, JsonElementStream& events,
                              std::size_t maxSize = maxTextSize);
    // The same for a text held in memory; `source` names it in the warnings.
    static bool readValidated(const char* data, std::size_t length, const char* source, const std::string& schemaName,
                              rapidjson::Document& document, std::size_t maxSize = maxTextSize);
    static bool readValidated(const char* data, std::size_t length, const char* source, const std::string& schemaName,
                              JsonElementStream& events, std::size_t maxSize = maxTextSize);

    // Every event that passes the schema reaches the writer at once; at the first violation the walk stops and
    // whatever was written before stays in the writer's stream. RapidJSON crashes here for schemas with allOf,
    // anyOf, oneOf, schema dependencies or patternProperties: schemas validated while writing must avoid them.
    template <typename Writer>
    static bool writeValidated(const rapidjson::Value& value, const std::string& schemaName, Writer& writer)
    {
        return writeValidatedEvents([&value](auto& handler) { return value.Accept(handler); }, schemaName, writer);
    }

    // The same for a document that is never held in memory: produce(handler) generates the document's events
    // into the handler (DateTimeCheck in front of the validator) and answers false as soon as one of them is
    // refused.
    template <typename Producer, typename Writer>
    static bool writeValidatedEvents(Producer produce, const std::string& schemaName, Writer& writer)
    {
        rapidjson::Document schema;
        if (!loadSchema(schemaName, schema))
            return false;
        // The date-time texts are checked by hand, the rest of the schema by the validator.
        DateTimePattern dateTimes;
        dateTimes.takeFrom(schema);
        const rapidjson::SchemaDocument compiled(schema);
        using Validator = rapidjson::GenericSchemaValidator<rapidjson::SchemaDocument, Writer>;
        Validator validator(compiled, writer);
        DateTimeCheck<Validator> checked(validator, dateTimes);
        if (produce(checked))
            return true;
        if (checked.refused())
            reportWriteViolation(checked.refusedSchemaPointer(), "pattern", checked.refusedDocumentPointer());
        else
            reportWriteViolation(uriFragment(validator.GetInvalidSchemaPointer()), validator.GetInvalidSchemaKeyword(),
                                 uriFragment(validator.GetInvalidDocumentPointer()));
        return false;
    }

    // A JSON Pointer (of a schema or a document) in URI-fragment form, as the warnings show it: "#/animals/1/id".
    template <typename Pointer> static std::string uriFragment(const Pointer& pointer)
    {
        rapidjson::StringBuffer buffer;
        pointer.StringifyUriFragment(buffer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }

private:
    static void reportWriteViolation(const std::string& schemaPointer, const char* keyword,
                                     const std::string& documentPointer);
};
