/*
 * Reads an export request, either from the request file in the loader's directory or from request
 * text held in memory. Both ways check the JSON against the request schema and then parse it into
 * a copy of the caller's request, which replaces the caller's request only when parsing succeeds.
 * Parsing takes an optional measurement time span, whose ISO date-time bounds may each be left
 * open, and a format version that falls back to the current one. Each failure is logged and
 * answered with false.
 */
#include "exchange/jsonrequestloader.h"

#include "exchange/jsondatahelper.h"
#include "model/schemanames.h"

#include <QDir>
#include <QFile>

Q_LOGGING_CATEGORY(lcJsonRequestLoader, "tevnet.qvSynchronizer.app.jsonrequest")

const char* const JsonRequestLoader::fileName = "qv_req.json";

JsonRequestLoader::JsonRequestLoader(const QString& directory, QObject* parent) : QObject(parent), directory(directory)
{
}

bool JsonRequestLoader::load(JsonRequest& request)
{
    const QDir dir(directory);
    if (!dir.exists()) {
        qCWarning(lcJsonRequestLoader) << "Target directory" << directory << "does not exist.";
        return false;
    }
    // QFile::encodeName gives the path in the local file-name encoding, so the std::string handed
    // to the validator names the same file.
    const QString path = dir.absoluteFilePath(QString::fromLatin1(fileName));
    rapidjson::Document document;
    if (!JsonTools::loadValidated(QFile::encodeName(path).toStdString(), SchemaNames::qvSchemaReq, document)
        || !parseInto(document, request)) {
        qCWarning(lcJsonRequestLoader) << "Failed to load request file" << path;
        return false;
    }
    return true;
}

bool JsonRequestLoader::read(const char* data, std::size_t length, JsonRequest& request)
{
    rapidjson::Document document;
    if (!JsonTools::readValidated(data, length, fileName, SchemaNames::qvSchemaReq, document)
        || !parseInto(document, request)) {
        qCWarning(lcJsonRequestLoader) << "Failed to load request file" << QString::fromLatin1(fileName);
        return false;
    }
    return true;
}

bool JsonRequestLoader::parseInto(const rapidjson::Value& root, JsonRequest& request)
{
    JsonRequest filled = request;
    if (!parseRequest(root, filled))
        return false;
    request = filled;
    return true;
}

bool JsonRequestLoader::parseRequest(const rapidjson::Value& root, JsonRequest& request)
{
    const rapidjson::Value::ConstMemberIterator timespan = root.FindMember("ratingsTimespan");
    // A ratingsTimespan that is absent or is not an object keeps the request's time span as it
    // was, rather than failing the request.
    if (timespan != root.MemberEnd() && timespan->value.IsObject()) {
        RatingsTimespan span;
        if (!parseRatingsTimespan(timespan->value, span))
            return false;
        request.setRatingsTimespan(span);
    }
    // When readVersion answers a null version, the request gets the current format version
    // instead, so after a successful parse it never holds 0.0.0.
    FormatVersion version = JsonDataHelper::readVersion(root);
    if (version.isNull())
        version = FormatVersion::current;
    request.setVersion(version.getMajor(), version.getMinor(), version.getPatch());
    return true;
}

bool JsonRequestLoader::parseRatingsTimespan(const rapidjson::Value& timespan, RatingsTimespan& span)
{
    QDateTime end;
    QDateTime start;
    // The end is parsed first, so an invalid end fails the request without the start being read.
    if (!parseBound(timespan, "end", &end) || !parseBound(timespan, "start", &start))
        return false;
    span.setEnd(end);
    span.setStart(start);
    return true;
}

bool JsonRequestLoader::parseBound(const rapidjson::Value& timespan, const char* name, QDateTime* bound)
{
    const QString text = JsonTools::getString(timespan, name);
    // An empty bound leaves the QDateTime invalid, which RatingsTimespan treats as open on that
    // side.
    if (text.isEmpty())
        return true;
    *bound = QDateTime::fromString(text, Qt::ISODate);
    if (!bound->isValid()) {
        qCWarning(lcJsonRequestLoader) << "Request time span" << name << "is no valid date-time:" << text;
        return false;
    }
    return true;
}
