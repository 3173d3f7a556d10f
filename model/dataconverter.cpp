#include "model/dataconverter.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cstring>
#include <limits>
#include <vector>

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

const uint secondsPerDay = 86400u;
const int offsetTextLength = 6; // +HH:mm
const uint deviceDayCount = std::numeric_limits<uint>::max() / secondsPerDay + 1;
const int fieldsLength = 19; // yyyy-MM-ddTHH:mm:ss
const int maxOffsetLength = 8;

void writeDigits(char* out, uint value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// A zone's offset as an ISO text writes it: the sign, hours, ":" and minutes.
void writeOffset(qint64 offsetSecs, char* out)
{
    out[0] = offsetSecs < 0 ? '-' : '+';
    const qint64 minutes = (offsetSecs < 0 ? -offsetSecs : offsetSecs) / 60;
    writeDigits(out + 1, uint(minutes / 60), 2);
    out[3] = ':';
    writeDigits(out + 4, uint(minutes % 60), 2);
}

// The date and time fields of device seconds, as "yyyy-MM-dd", the separator and "HH:mm:ss". The date comes from
// the day count by the proleptic Gregorian calendar (days since 1970-01-01, shifted to eras starting in March).
void writeFields(uint deviceSecs, char separator, char* out)
{
    const uint secondOfDay = deviceSecs % secondsPerDay;
    const qint64 days = deviceSecs / secondsPerDay + 719468;
    const qint64 era = days / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const uint day = uint(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const uint month = uint(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const uint year = uint(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    writeDigits(out, year, 4);
    out[4] = '-';
    writeDigits(out + 5, month, 2);
    out[7] = '-';
    writeDigits(out + 8, day, 2);
    out[10] = separator;
    writeDigits(out + 11, secondOfDay / 3600, 2);
    out[13] = ':';
    writeDigits(out + 14, secondOfDay / 60 % 60, 2);
    out[16] = ':';
    writeDigits(out + 17, secondOfDay % 60, 2);
}

QByteArray convertedIsoDateTime(uint deviceSecs, const QTimeZone& zone)
{
    return DataConverter::toDateTime(deviceSecs, zone).toString(Qt::ISODate).toLatin1();
}

// How one calendar day of device time reads in a zone: either one offset for the whole day with every wall-clock
// time as it is, or a day on which the clocks change (a gap moves times, an overlap has two offsets).
struct DayInZone
{
    enum State : quint8 { unknown = 0, uniform, changing };
    State state = unknown;
    quint8 offsetLength = 0;
    char offset[maxOffsetLength] = {};
};

// The days of the last zone asked for, classified when first needed. A fixed table of every day that device
// seconds can name (about 50000), so that the memory does not grow with the number of times converted.
class ZoneDays
{
public:
    const DayInZone& day(uint deviceSecs, const QTimeZone& zone)
    {
        if (days.empty() || !(zone == cachedZone)) {
            cachedZone = zone;
            days.assign(deviceDayCount, DayInZone());
        }
        const uint dayNumber = deviceSecs / secondsPerDay;
        DayInZone& entry = days[dayNumber];
        if (entry.state == DayInZone::unknown)
            classify(dayNumber, zone, entry);
        return entry;
    }

private:
    static bool keepsFields(uint deviceSecs, const QByteArray& converted)
    {
        char fields[fieldsLength];
        writeFields(deviceSecs, 'T', fields);
        return converted.size() > fieldsLength && converted.size() - fieldsLength <= maxOffsetLength
               && std::memcmp(converted.constData(), fields, fieldsLength) == 0;
    }

    // Clocks change at most once a day, so a day whose first and last second keep their fields and share one
    // offset has that offset throughout.
    static void classify(uint dayNumber, const QTimeZone& zone, DayInZone& entry)
    {
        const uint first = dayNumber * secondsPerDay;
        const uint last =
            dayNumber + 1 == deviceDayCount ? std::numeric_limits<uint>::max() : first + secondsPerDay - 1;
        const QByteArray atFirst = convertedIsoDateTime(first, zone);
        const QByteArray atLast = convertedIsoDateTime(last, zone);
        const bool uniform = keepsFields(first, atFirst) && keepsFields(last, atLast)
                             && atFirst.mid(fieldsLength) == atLast.mid(fieldsLength);
        entry.state = uniform ? DayInZone::uniform : DayInZone::changing;
        if (uniform) {
            entry.offsetLength = quint8(atFirst.size() - fieldsLength);
            std::memcpy(entry.offset, atFirst.constData() + fieldsLength, entry.offsetLength);
        }
    }

    QTimeZone cachedZone;
    std::vector<DayInZone> days;
};

thread_local ZoneDays zoneDays;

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
    char text[maxIsoDateTimeLength];
    return QString::fromLatin1(text, writeIsoDateTime(deviceSecs, zone, text, sizeof text));
}

QString DataConverter::toIsoDateString(uint deviceSecs, const QTimeZone& zone)
{
    char text[fieldsLength];
    writeIsoDateAndTime(deviceSecs, zone, 'T', text, sizeof text);
    return QString::fromLatin1(text, isoDateLength);
}

QString DataConverter::toIsoTimeString(uint deviceSecs, const QTimeZone& zone)
{
    char text[fieldsLength];
    writeIsoDateAndTime(deviceSecs, zone, 'T', text, sizeof text);
    return QString::fromLatin1(text + isoDateLength + 1, isoTimeLength);
}

int DataConverter::writeIsoDateTime(uint deviceSecs, const QTimeZone& zone, char* out, int capacity)
{
    const DayInZone& day = zoneDays.day(deviceSecs, zone);
    if (day.state == DayInZone::uniform) {
        const int length = fieldsLength + day.offsetLength;
        if (capacity < length)
            return 0;
        writeFields(deviceSecs, 'T', out);
        std::memcpy(out + fieldsLength, day.offset, day.offsetLength);
        return length;
    }
    const QDateTime converted = toDateTime(deviceSecs, zone);
    const QByteArray text = converted.toString(Qt::ISODate).toLatin1();
    char fields[fieldsLength];
    writeFields(deviceSecs, 'T', fields);
    if (text.size() > fieldsLength && std::memcmp(text.constData(), fields, fieldsLength) == 0) {
        if (capacity < text.size())
            return 0;
        std::memcpy(out, text.constData(), size_t(text.size()));
        return text.size();
    }
    // A wall-clock time inside the spring gap, which the conversion moved past the gap. Its own digits with the
    // offset in force before the gap name the same instant, and they read back as the same device seconds.
    if (capacity < fieldsLength + offsetTextLength)
        return 0;
    const qint64 movedFields = QDateTime(converted.date(), converted.time(), Qt::UTC).toSecsSinceEpoch();
    const qint64 offsetBeforeGap = qint64(deviceSecs) - movedFields + converted.offsetFromUtc();
    std::memcpy(out, fields, fieldsLength);
    writeOffset(offsetBeforeGap, out + fieldsLength);
    return fieldsLength + offsetTextLength;
}

int DataConverter::writeIsoDateAndTime(uint deviceSecs, const QTimeZone& zone, char separator, char* out, int capacity)
{
    if (capacity < fieldsLength)
        return 0;
    if (zoneDays.day(deviceSecs, zone).state == DayInZone::uniform) {
        writeFields(deviceSecs, separator, out);
        return fieldsLength;
    }
    const QByteArray converted = convertedIsoDateTime(deviceSecs, zone);
    if (converted.size() < fieldsLength)
        return 0;
    std::memcpy(out, converted.constData(), fieldsLength);
    out[isoDateLength] = separator;
    return fieldsLength;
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

uint DataConverter::fromIsoString(const QString& text, bool* ok)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    *ok = false;
    if (!parsed.date().isValid() || !parsed.time().isValid())
        return 0;
    const qint64 secs = QDateTime(parsed.date(), parsed.time(), Qt::UTC).toSecsSinceEpoch();
    if (secs < 0 || secs > static_cast<qint64>(std::numeric_limits<uint>::max()))
        return 0;
    *ok = true;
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
