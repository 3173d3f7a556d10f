/*
 * Tests DataConverter, which turns device seconds into dates and times in a given zone and back.
 * The device count is read as a wall-clock reading with UTC digits. The date-time text keeps those
 * digits and appends the offset that names the instant the conversion gives, while the date, time
 * and CSV texts show the converted wall-clock time. The tests cover the text forms, the spring
 * gap, and the fixed-buffer writers checked second by second against the conversion. They also
 * cover parsing back with clamping to the uint range, conversion of QDateTime values, round trips
 * and the 90-day check. Each expectation that depends on the system zone is given for both Berlin
 * and UTC.
 */
#include "model/dataconverter.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

// Runs once with the system zone Europe/Berlin and once with UTC (see the ctest environment): every expectation
// that depends on the system zone names both outcomes.
namespace {

// Device seconds whose UTC digits form the date and time in each name; parsing those wall-clock
// digits in any zone gives these values back.
const uint secs20240305T142207 = 1709648527u;
const uint secs20240305T000000 = 1709596800u;
const uint secs20240331T023000 = 1711852200u;
const uint secs20240701T120000 = 1719835200u;

// Selects which of the two expected outcomes a row uses.
bool systemIsBerlin()
{
    return systemTimeZone.id() == "Europe/Berlin";
}

// Maps table names to zones: "system" and "utc" to the shared zone objects, and any other name to
// a zone id.
QTimeZone zoneNamed(const QByteArray& name)
{
    if (name == "system")
        return systemTimeZone;
    if (name == "utc")
        return utcTimeZone;
    return QTimeZone(name);
}

// Local noon on the day `days` back, so that a daylight-saving shift cannot change the date.
uint localNoonDaysAgo(int days)
{
    return static_cast<uint>(
        QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch());
}

// "+HH:mm" or "-HH:mm".
QByteArray offsetText(qint64 offsetSecs)
{
    // The sign comes from the seconds and the digits from their absolute value, so minutes never
    // go negative. For example, -18000 s is 300 minutes, which gives "-05:00", and 37800 s is 630
    // minutes, which gives "+10:30".
    const qint64 minutes = (offsetSecs < 0 ? -offsetSecs : offsetSecs) / 60;
    return QByteArray(offsetSecs < 0 ? "-" : "+") + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
           + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

// The date-time text of the JSON files: the device's own digits, with the offset that makes the text name the
// instant the zone gives them (inside a spring gap the instant after the gap, so the offset before it).
QByteArray expectedIsoDateTime(uint deviceSecs, const QTimeZone& zone)
{
    const QDateTime converted = DataConverter::toDateTime(deviceSecs, zone);
    const QByteArray digits =
        QDateTime::fromSecsSinceEpoch(deviceSecs, Qt::UTC).toString(Qt::ISODate).left(19).toLatin1();
    // Offset = reading minus converted instant. A Berlin summer reading of 12:00 converts to an
    // instant two hours earlier, so the offset is +7200 s and the text ends in "+02:00". In the
    // spring gap, 02:30 converts to 03:30 at +02:00, which is 01:30 UTC, so the offset is 3600 s
    // and the text ends in "+01:00".
    return digits + offsetText(qint64(deviceSecs) - converted.toSecsSinceEpoch());
}

// The seconds to compare on one day: a step of 61 s (which meets every second of the minute) through the day and
// its last second, and every second of the two minutes around each half hour from 01:00 to 03:00, where the
// clocks of the zones below change.
std::vector<qint64> secondsToCheck(qint64 dayStart, qint64 dayEnd)
{
    std::vector<qint64> seconds;
    for (qint64 secs = dayStart; secs < dayEnd; secs += 61)
        seconds.push_back(secs);
    // The last second is added because the 61-second step rarely lands on it.
    seconds.push_back(dayEnd - 1);
    // Boundaries fall at 01:00, 01:30, 02:00, 02:30 and 03:00 of the day's digits. Each gets 120
    // consecutive seconds, and the dayEnd bound keeps every value inside the day.
    for (qint64 boundary = dayStart + 3600; boundary <= dayStart + 3 * 3600; boundary += 1800) {
        for (qint64 secs = boundary - 60; secs < boundary + 60 && secs < dayEnd; ++secs)
            seconds.push_back(secs);
    }
    return seconds;
}

} // namespace

class TestDataConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textForms_data();
    void textForms();
    void springGapMovesPastTheGap();
    void writtenTextsMatchTheConversion_data();
    void writtenTextsMatchTheConversion();
    void writtenTextsNeedTheirCapacity();
    void fromTexts_data();
    void fromTexts();
    void toDeviceSeconds_data();
    void toDeviceSeconds();
    void relabellingRoundTrips_data();
    void relabellingRoundTrips();
    void olderThan90Days_data();
    void olderThan90Days();
};

void TestDataConverter::initTestCase()
{
    // TZ must be one of the two zones the rows expect, and the system zone must agree with it; the
    // rows for west of UTC also need America/New_York in the zone database.
    const QByteArray tz = qgetenv("TZ");
    QVERIFY2(tz == "Europe/Berlin" || tz == "UTC", "the test expects TZ=Europe/Berlin or TZ=UTC");
    QCOMPARE(systemIsBerlin(), tz == "Europe/Berlin");
    QVERIFY(QTimeZone("America/New_York").isValid());
}

void TestDataConverter::textForms_data()
{
    QTest::addColumn<uint>("deviceSecs");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("isoDateTime");
    QTest::addColumn<QString>("isoDate");
    QTest::addColumn<QString>("isoTime");
    QTest::addColumn<QString>("date");

    const bool berlin = systemIsBerlin();
    // At device second 0 the digits are 1970-01-01 00:00:00 in every zone; only the offset
    // differs.
    QTest::newRow("0, system") << 0u << QByteArray("system")
                               << (berlin ? "1970-01-01T00:00:00+01:00" : "1970-01-01T00:00:00+00:00") << "1970-01-01"
                               << "00:00:00"
                               << "01.01.1970";
    QTest::newRow("0, west of UTC") << 0u << QByteArray("America/New_York") << "1970-01-01T00:00:00-05:00"
                                    << "1970-01-01"
                                    << "00:00:00"
                                    << "01.01.1970";
    QTest::newRow("0, utc") << 0u << QByteArray("utc") << "1970-01-01T00:00:00+00:00"
                            << "1970-01-01"
                            << "00:00:00"
                            << "01.01.1970";
    QTest::newRow("winter, system") << secs20240305T142207 << QByteArray("system")
                                    << (berlin ? "2024-03-05T14:22:07+01:00" : "2024-03-05T14:22:07+00:00")
                                    << "2024-03-05"
                                    << "14:22:07"
                                    << "05.03.2024";
    QTest::newRow("winter, utc") << secs20240305T142207 << QByteArray("utc") << "2024-03-05T14:22:07+00:00"
                                 << "2024-03-05"
                                 << "14:22:07"
                                 << "05.03.2024";
    QTest::newRow("summer, Berlin") << secs20240701T120000 << QByteArray("Europe/Berlin") << "2024-07-01T12:00:00+02:00"
                                    << "2024-07-01"
                                    << "12:00:00"
                                    << "01.07.2024";
    // Inside the spring gap the date-time text keeps the device's digits with the offset before the gap, which
    // names the same instant as 03:30:00+02:00; the time alone is the moved wall-clock time.
    QTest::newRow("spring gap, Berlin") << secs20240331T023000 << QByteArray("Europe/Berlin")
                                        << "2024-03-31T02:30:00+01:00"
                                        << "2024-03-31"
                                        << "03:30:00"
                                        << "31.03.2024";
    QTest::newRow("spring gap, system") << secs20240331T023000 << QByteArray("system")
                                        << (berlin ? "2024-03-31T02:30:00+01:00" : "2024-03-31T02:30:00+00:00")
                                        << "2024-03-31" << (berlin ? "03:30:00" : "02:30:00") << "31.03.2024";
    QTest::newRow("spring gap, New York")
        << secs20240331T023000 - 21 * 86400 << QByteArray("America/New_York") << "2024-03-10T02:30:00-05:00"
        << "2024-03-10"
        << "03:30:00"
        << "10.03.2024";
    // The reading 02:15 falls inside a 30-minute gap. The time moves to 02:45, while the date-time
    // text keeps 02:15 with +10:30, the offset before the gap.
    QTest::newRow("half-hour spring gap, Lord Howe")
        << uint(QDateTime(QDate(2024, 10, 6), QTime(2, 15), Qt::UTC).toSecsSinceEpoch())
        << QByteArray("Australia/Lord_Howe") << "2024-10-06T02:15:00+10:30"
        << "2024-10-06"
        << "02:45:00"
        << "06.10.2024";
    // The largest uint still converts, to a date in 2106.
    QTest::newRow("last device second") << 4294967295u << QByteArray("utc") << "2106-02-07T06:28:15+00:00"
                                        << "2106-02-07"
                                        << "06:28:15"
                                        << "07.02.2106";
}

void TestDataConverter::textForms()
{
    QFETCH(uint, deviceSecs);
    QFETCH(QByteArray, zone);
    QFETCH(QString, isoDateTime);
    QFETCH(QString, isoDate);
    QFETCH(QString, isoTime);
    QFETCH(QString, date);
    const QTimeZone z = zoneNamed(zone);
    QCOMPARE(DataConverter::toIsoDateTimeString(deviceSecs, z), isoDateTime);
    QCOMPARE(DataConverter::toIsoDateString(deviceSecs, z), isoDate);
    QCOMPARE(DataConverter::toIsoTimeString(deviceSecs, z), isoTime);
    QCOMPARE(DataConverter::toDateString(deviceSecs, z), date);
    // The result must carry exactly the zone that was passed in.
    QCOMPARE(DataConverter::toDateTime(deviceSecs, z).timeZone(), z);
}

void TestDataConverter::springGapMovesPastTheGap()
{
    // The reading 02:30 does not exist in Berlin on that day; it becomes a valid 03:30 at +02:00,
    // which is 7200 s.
    const QDateTime t = DataConverter::toDateTime(secs20240331T023000, QTimeZone("Europe/Berlin"));
    QVERIFY(t.isValid());
    QCOMPARE(t.date(), QDate(2024, 3, 31));
    QCOMPARE(t.time(), QTime(3, 30));
    QCOMPARE(t.offsetFromUtc(), 7200);
    // The hour before the gap is untouched.
    const QDateTime before = DataConverter::toDateTime(secs20240331T023000 - 3600, QTimeZone("Europe/Berlin"));
    QCOMPARE(before.time(), QTime(1, 30));
    QCOMPARE(before.offsetFromUtc(), 3600);
}

void TestDataConverter::writtenTextsMatchTheConversion_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");
    // Days on which the clocks change, next to plain ones: the written texts cache a day's offset.
    QTest::newRow("system, spring") << QByteArray("system") << QDate(2024, 3, 31);
    QTest::newRow("system, autumn") << QByteArray("system") << QDate(2024, 10, 27);
    QTest::newRow("system, plain day") << QByteArray("system") << QDate(2024, 7, 1);
    QTest::newRow("utc, spring") << QByteArray("utc") << QDate(2024, 3, 31);
    QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31);
    QTest::newRow("Berlin, autumn") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27);
    QTest::newRow("New York, spring") << QByteArray("America/New_York") << QDate(2024, 3, 10);
    QTest::newRow("New York, autumn") << QByteArray("America/New_York") << QDate(2024, 11, 3);
    QTest::newRow("half-hour shift, spring") << QByteArray("Australia/Lord_Howe") << QDate(2024, 10, 6);
    QTest::newRow("half-hour shift, autumn") << QByteArray("Australia/Lord_Howe") << QDate(2024, 4, 7);
    QTest::newRow("first device day") << QByteArray("system") << QDate(1970, 1, 1);
    QTest::newRow("last device day") << QByteArray("system") << QDate(2106, 2, 7);
}

void TestDataConverter::writtenTextsMatchTheConversion()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);
    const QTimeZone z = zoneNamed(zone);
    QVERIFY(z.isValid());
    // The day bounds are taken in UTC digits, the same digits that device seconds stand for.
    const qint64 start = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // On the last device day the end is cut at 2^32, one past the largest uint, so the uint cast
    // below never wraps.
    const qint64 end = std::min<qint64>(start + 86400, qint64(std::numeric_limits<uint>::max()) + 1);
    // The writers get the buffer size and return the written length; the test never relies on a
    // terminating zero.
    char text[DataConverter::maxIsoDateTimeLength];
    for (const qint64 secs : secondsToCheck(start, end)) {
        const uint deviceSecs = uint(secs);
        const QDateTime converted = DataConverter::toDateTime(deviceSecs, z);
        const QByteArray expected = expectedIsoDateTime(deviceSecs, z);
        const int length = DataConverter::writeIsoDateTime(deviceSecs, z, text, sizeof text);
        // QFAIL reports only the failing second. A full day checks about 2000 seconds: 1417 steps
        // of 61 s, the last second, and 5 × 120 around the half hours.
        if (QByteArray(text, length) != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                 .arg(deviceSecs)
                                 .arg(QString::fromLatin1(text, length), QString::fromLatin1(expected))));
        // What a JSON export writes, an import reads back as the same device seconds.
        if (DataConverter::fromIsoString(QString::fromLatin1(text, length)) != deviceSecs)
            QFAIL(qPrintable(QStringLiteral("%1: %2 reads back as %3")
                                 .arg(deviceSecs)
                                 .arg(QString::fromLatin1(text, length))
                                 .arg(DataConverter::fromIsoString(QString::fromLatin1(text, length)))));
        // The CSV files keep the converted wall-clock time.
        const QByteArray expectedParts =
            (converted.date().toString(Qt::ISODate) + QLatin1Char(';') + converted.time().toString(Qt::ISODate))
                .toLatin1();
        // The CSV form joins the converted date and time with the given separator and leaves out
        // the offset.
        const int partsLength = DataConverter::writeIsoDateAndTime(deviceSecs, z, ';', text, sizeof text);
        if (QByteArray(text, partsLength) != expectedParts)
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                 .arg(deviceSecs)
                                 .arg(QString::fromLatin1(text, partsLength), QString::fromLatin1(expectedParts))));
    }
}

void TestDataConverter::writtenTextsNeedTheirCapacity()
{
    char text[DataConverter::maxIsoDateTimeLength];
    // Filling the buffer with '#' shows afterwards whether a refused call wrote anything.
    std::memset(text, '#', sizeof text);
    // The date-time text needs 25 characters, 19 for the digits and separators plus a 6-character
    // offset, so 24 is refused with 0. The date;time form needs 19, so 18 is refused.
    QCOMPARE(DataConverter::writeIsoDateTime(secs20240305T142207, utcTimeZone, text, 24), 0);
    QCOMPARE(DataConverter::writeIsoDateAndTime(secs20240305T142207, utcTimeZone, ';', text, 18), 0);
    QCOMPARE(text[0], '#');
    // Exactly 25 is enough, because no room for a terminating zero is needed.
    QCOMPARE(DataConverter::writeIsoDateTime(secs20240305T142207, utcTimeZone, text, 25), 25);
    QCOMPARE(QByteArray(text, 25), QByteArray("2024-03-05T14:22:07+00:00"));
}

void TestDataConverter::fromTexts_data()
{
    QTest::addColumn<bool>("isoForm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("deviceSecs");
    // Date texts must be dd.MM.yyyy. Invalid, empty or ISO-form input gives 0, and dates outside
    // the device range clamp to 0 or to the largest uint.
    QTest::newRow("date") << false << "05.03.2024" << secs20240305T000000;
    QTest::newRow("date: no 31 February") << false << "31.02.2024" << 0u;
    QTest::newRow("date: empty") << false << "" << 0u;
    QTest::newRow("date: ISO form") << false << "2024-03-05" << 0u;
    QTest::newRow("date: before 1970 clamps") << false << "31.12.1969" << 0u;
    QTest::newRow("date: after 2106 clamps") << false << "08.02.2106" << 4294967295u;
    // Z or any offset is ignored: only the digits give the device seconds, so all four spellings
    // of 14:22:07 give the same value.
    QTest::newRow("iso: no zone") << true << "2024-03-05T14:22:07" << secs20240305T142207;
    QTest::newRow("iso: Z") << true << "2024-03-05T14:22:07Z" << secs20240305T142207;
    QTest::newRow("iso: +02:00") << true << "2024-03-05T14:22:07+02:00" << secs20240305T142207;
    QTest::newRow("iso: -05:00") << true << "2024-03-05T14:22:07-05:00" << secs20240305T142207;
    QTest::newRow("iso: fraction dropped") << true << "2024-03-05T14:22:07.999+01:00" << secs20240305T142207;
    QTest::newRow("iso: date alone") << true << "2024-03-05" << secs20240305T000000;
    // A reading inside the gap is kept as it is, not moved past the gap.
    QTest::newRow("iso: local time inside the gap") << true << "2024-03-31T02:30:00" << secs20240331T023000;
    QTest::newRow("iso: garbage") << true << "yesterday" << 0u;
    QTest::newRow("iso: empty") << true << "" << 0u;
    QTest::newRow("iso: before 1970 clamps") << true << "1969-12-31T23:59:59Z" << 0u;
    QTest::newRow("iso: last device second") << true << "2106-02-07T06:28:15" << 4294967295u;
    QTest::newRow("iso: after 2106 clamps") << true << "2106-02-07T06:28:16" << 4294967295u;
}

void TestDataConverter::fromTexts()
{
    QFETCH(bool, isoForm);
    QFETCH(QString, text);
    QFETCH(uint, deviceSecs);
    QCOMPARE(isoForm ? DataConverter::fromIsoString(text) : DataConverter::fromDateString(text), deviceSecs);
}

void TestDataConverter::toDeviceSeconds_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<uint>("deviceSecs");
    const QDate day(2024, 3, 5);
    const QTime time(14, 22, 7);
    // Only the date and time digits count, whatever the time spec or zone, and milliseconds are
    // cut, not rounded.
    QTest::newRow("local") << QDateTime(day, time, Qt::LocalTime) << secs20240305T142207;
    QTest::newRow("utc") << QDateTime(day, time, Qt::UTC) << secs20240305T142207;
    QTest::newRow("offset") << QDateTime(day, time, Qt::OffsetFromUTC, 5 * 3600) << secs20240305T142207;
    QTest::newRow("west zone") << QDateTime(day, time, QTimeZone("America/New_York")) << secs20240305T142207;
    QTest::newRow("milliseconds dropped")
        << QDateTime(day, QTime(14, 22, 7, 999), Qt::LocalTime) << secs20240305T142207;
    QTest::newRow("local midnight") << QDateTime(day, QTime(0, 0), Qt::LocalTime) << secs20240305T000000;
    QTest::newRow("inside the gap") << QDateTime(QDate(2024, 3, 31), QTime(2, 30), QTimeZone("Europe/Berlin"))
                                    << secs20240331T023000;
    // An invalid value and anything before 1970 give 0; anything after the last device second
    // gives the largest uint.
    QTest::newRow("invalid") << QDateTime() << 0u;
    QTest::newRow("before 1970") << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC) << 0u;
    QTest::newRow("long before 1970") << QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::LocalTime) << 0u;
    QTest::newRow("last device second") << QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15), Qt::UTC) << 4294967295u;
    QTest::newRow("one after") << QDateTime(QDate(2106, 2, 7), QTime(6, 28, 16), Qt::UTC) << 4294967295u;
    QTest::newRow("far future") << QDateTime(QDate(3000, 1, 1), QTime(0, 0), Qt::LocalTime) << 4294967295u;
}

void TestDataConverter::toDeviceSeconds()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(uint, deviceSecs);
    QCOMPARE(DataConverter::toDeviceSeconds(dateTime), deviceSecs);
}

void TestDataConverter::relabellingRoundTrips_data()
{
    QTest::addColumn<uint>("deviceSecs");
    QTest::addColumn<QByteArray>("zone");
    // For each zone, the device seconds must come back unchanged through QDateTime and through the
    // ISO text, including at 0 and at the largest uint.
    for (const QByteArray& zone : {QByteArray("system"), QByteArray("utc"), QByteArray("America/New_York")}) {
        QTest::newRow(zone + ": 0") << 0u << zone;
        QTest::newRow(zone + ": winter") << secs20240305T142207 << zone;
        QTest::newRow(zone + ": summer") << secs20240701T120000 << zone;
        QTest::newRow(zone + ": last") << 4294967295u << zone;
    }
}

void TestDataConverter::relabellingRoundTrips()
{
    QFETCH(uint, deviceSecs);
    QFETCH(QByteArray, zone);
    const QTimeZone z = zoneNamed(zone);
    QCOMPARE(DataConverter::toDeviceSeconds(DataConverter::toDateTime(deviceSecs, z)), deviceSecs);
    QCOMPARE(DataConverter::fromIsoString(DataConverter::toIsoDateTimeString(deviceSecs, z)), deviceSecs);
}

void TestDataConverter::olderThan90Days_data()
{
    QTest::addColumn<uint>("secs");
    QTest::addColumn<bool>("older");
    // Noon 90 days back is not older, but 91 days back is. Future times are not older, while
    // device second 0 is.
    QTest::newRow("today") << localNoonDaysAgo(0) << false;
    QTest::newRow("90 days") << localNoonDaysAgo(90) << false;
    QTest::newRow("91 days") << localNoonDaysAgo(91) << true;
    QTest::newRow("a year") << localNoonDaysAgo(365) << true;
    QTest::newRow("future") << localNoonDaysAgo(-200) << false;
    QTest::newRow("0") << 0u << true;
}

void TestDataConverter::olderThan90Days()
{
    QFETCH(uint, secs);
    QFETCH(bool, older);
    QCOMPARE(DataConverter::isOlderThan90Days(secs), older);
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestDataConverter)
#include "tst_dataconverter.moc"
