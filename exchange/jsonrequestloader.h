#pragma once

#include "exchange/jsonrequest.h"
#include "model/jsontools.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <cstddef>

Q_DECLARE_LOGGING_CATEGORY(lcJsonRequestLoader)

// Reads the request file "qv_req.json" of a directory, validated against "qv_schema_req".
class JsonRequestLoader : public QObject
{
    Q_OBJECT

public:
    static const char* const fileName;

    JsonRequestLoader(const QString& directory, QObject* parent);

    // True when the file was found, valid and read; on false the request is left as it was.
    bool load(JsonRequest& request);
    // The same for the text of a request file held in memory.
    bool read(const char* data, std::size_t length, JsonRequest& request);

    // False for a bound that fits the date-time pattern but names no real date or time (2021-02-30T00:00:00):
    // taking it as an open bound would export measurements nobody asked for.
    bool parseRequest(const rapidjson::Value& root, JsonRequest& request);
    bool parseRatingsTimespan(const rapidjson::Value& timespan, RatingsTimespan& span);

private:
    // Fills the request only when the whole document was read.
    bool parseInto(const rapidjson::Value& root, JsonRequest& request);
    static bool parseBound(const rapidjson::Value& timespan, const char* name, QDateTime* bound);

    QString directory;
};
