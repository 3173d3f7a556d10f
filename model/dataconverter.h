#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// Made once at start-up and handed to the device-time conversions.
extern const QTimeZone utcTimeZone;
extern const QTimeZone systemTimeZone;

// Device seconds count the local wall-clock time as if it were UTC: 14:22:07 on the farm's clock is the number of
// seconds of 14:22:07Z. The conversions relabel the date and time fields between zones and never shift them.
class DataConverter
{
public:
    DataConverter() = delete;

    static QDateTime toDateTime(uint deviceSecs, const QTimeZone& zone);
    static QString toIsoDateTimeString(uint deviceSecs, const QTimeZone& zone);
    static QString toIsoDateString(uint deviceSecs, const QTimeZone& zone);
    static QString toIsoTimeString(uint deviceSecs, const QTimeZone& zone);
    static QString toDateString(uint deviceSecs, const QTimeZone& zone);

    // A text that does not parse, or an invalid date-time, gives 0; dates outside the 32-bit range are clamped to
    // 0 and 4294967295 rather than wrapped into a different date.
    static uint fromDateString(const QString& text);
    static uint fromIsoString(const QString& text);
    static uint toDeviceSeconds(QDateTime dateTime);

    // Reads secs as a true UTC instant: true when its local date lies 91 days or more before today.
    static bool isOlderThan90Days(uint secs);
};
