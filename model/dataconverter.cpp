#include "model/dataconverter.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <limits>

const QTimeZone utcTimeZone = QTimeZone::utc();
const QTimeZone systemTimeZone = QTimeZone::systemTimeZone();

namespace {

// Wrapping would turn a date before 1970 into one in 2106 and back: clamp to what the device can hold.
uint clampToDeviceSeconds(qint64 secs)
{
    if (secs < 0)
        return 0;
    if (secs > static_cast<qint64>(std::numeric_limits<uint>::max()))
        return std::numeric_limits<uint>::max();
    return static_cast<uint>(secs);
}

// The fields as written, read as UTC. Works on the fields alone, so a wall-clock time that does not exist in the
// date-time's own zone (inside the spring gap) keeps its value instead of being lost.
uint fieldsAsDeviceSeconds(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return 0;
    const QTime wholeSeconds(time.hour(), time.minute(), time.second());
    return clampToDeviceSeconds(QDateTime(date, wholeSeconds, Qt::UTC).toSecsSinceEpoch());
}

} // namespace

QDateTime DataConverter::toDateTime(uint deviceSecs, const QTimeZone& zone)
{
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(deviceSecs), utcTimeZone);
    QDateTime relabelled = asUtc;
    relabelled.setTimeZone(zone);
    if (relabelled.isValid())
        return relabelled;
    // The wall-clock time falls into the zone's spring gap. The same time one day earlier exists; adding the day
    // back lets the zone arithmetic move it past the gap (02:30 becomes 03:30) on the same date.
    QDateTime dayBefore = asUtc.addDays(-1);
    dayBefore.setTimeZone(zone);
    return dayBefore.addDays(1);
}

QString DataConverter::toIsoDateTimeString(uint deviceSecs, const QTimeZone& zone)
{
    return toDateTime(deviceSecs, zone).toString(Qt::ISODate);
}

QString DataConverter::toIsoDateString(uint deviceSecs, const QTimeZone& zone)
{
    return toDateTime(deviceSecs, zone).date().toString(Qt::ISODate);
}

QString DataConverter::toIsoTimeString(uint deviceSecs, const QTimeZone& zone)
{
    return toDateTime(deviceSecs, zone).time().toString(Qt::ISODate);
}

QString DataConverter::toDateString(uint deviceSecs, const QTimeZone& zone)
{
    // The C locale keeps the digits ASCII whatever the system locale: the text goes into exchange files.
    return QLocale::c().toString(toDateTime(deviceSecs, zone).date(), QStringLiteral("dd.MM.yyyy"));
}

uint DataConverter::fromDateString(const QString& text)
{
    return fieldsAsDeviceSeconds(QLocale::c().toDate(text, QStringLiteral("dd.MM.yyyy")), QTime(0, 0));
}

uint DataConverter::fromIsoString(const QString& text)
{
    // A local time inside the spring gap parses to an invalid date-time whose fields are still the written ones;
    // the fields are all that device seconds need, and any zone in the text is ignored on purpose.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return fieldsAsDeviceSeconds(parsed.date(), parsed.time());
}

uint DataConverter::toDeviceSeconds(QDateTime dateTime)
{
    return fieldsAsDeviceSeconds(dateTime.date(), dateTime.time());
}

bool DataConverter::isOlderThan90Days(uint secs)
{
    const QDate localDate = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs), Qt::UTC).toLocalTime().date();
    return localDate.daysTo(QDate::currentDate()) > 90;
}
