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
    // The device's own digits with the zone's offset, so that the text reads back as the same device seconds. A
    // wall-clock time inside the zone's spring gap, which toDateTime moves past the gap, keeps its digits with the
    // offset in force before the gap (02:30:00+01:00 names the instant of 03:30:00+02:00).
    static QString toIsoDateTimeString(uint deviceSecs, const QTimeZone& zone);
    static QString toIsoDateString(uint deviceSecs, const QTimeZone& zone);
    static QString toIsoTimeString(uint deviceSecs, const QTimeZone& zone);
    static QString toDateString(uint deviceSecs, const QTimeZone& zone);

    // The ISO texts above written into a caller's buffer, for exports that write one per measurement. They give
    // the same bytes without building a date-time each time: the zone's offset is looked up once per calendar day,
    // and only a day on which the zone's clocks change takes the full conversion. Each writes its text without a
    // terminator and returns its length, or 0 when the capacity is too small.
    static const int isoDateLength = 10;        // yyyy-MM-dd
    static const int isoTimeLength = 8;         // HH:mm:ss
    static const int maxIsoDateTimeLength = 32; // date "T" time and the offset
    static int writeIsoDateTime(uint deviceSecs, const QTimeZone& zone, char* out, int capacity);
    // The date, the separator and the time of one conversion.
    static int writeIsoDateAndTime(uint deviceSecs, const QTimeZone& zone, char separator, char* out, int capacity);

    // A text that does not parse, or an invalid date-time, gives 0; dates outside the 32-bit range are clamped to
    // 0 and 4294967295 rather than wrapped into a different date.
    static uint fromDateString(const QString& text);
    static uint fromIsoString(const QString& text);
    // The same for a text that must name a real date-time the device can hold: ok is false for a date that does
    // not exist (a 30 February), one Qt cannot read (a five-digit year) and one outside 1970 to 2106.
    static uint fromIsoString(const QString& text, bool* ok);
    static uint toDeviceSeconds(QDateTime dateTime);

    // Reads secs as a true UTC instant: true when its local date lies 91 days or more before today.
    static bool isOlderThan90Days(uint secs);
};
