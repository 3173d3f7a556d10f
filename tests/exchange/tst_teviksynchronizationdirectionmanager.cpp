// The feeder's direction policy: every answer of the three questions from the settings row, with a fixed "today"
// for the age limit.
#include "exchange/tevikdatasourcesettings.h"
#include "exchange/teviksynchronizationdirectionmanager.h"
#include "support/devicerecordbuilder.h"

#include <QtTest>

#include <limits>

// Data-driven Qt test: each *_data slot fills a table of rows, and QtTest runs the slot of the
// same name once per row, reading the columns back with QFETCH.
class TestTevikSynchronizationDirectionManager : public QObject
{
    Q_OBJECT

private slots:
    void deviceOnlyAnimal_data();
    void deviceOnlyAnimal();
    void sourceOnlyAnimalAndFarmNumber_data();
    void sourceOnlyAnimalAndFarmNumber();
    void defaultsWithoutSettingsRow();
    void ageLimitAtTheEnds_data();
    void ageLimitAtTheEnds();
    void ageLimitAgreesWithWideArithmetic();
};

namespace {

// A fixed today, handed to the manager through setToday, so that the age rows do not depend on the
// clock. With it, a 14-day limit puts the limit day at 2024-03-07, that is today + 1 - 14.
const QDate today(2024, 3, 20);
// A nonzero transponder; rows that pass quint64(0) instead model an animal without one.
const quint64 transponder = 276000000123456ULL;

// The ends of qint64, used as day counts where Julian day + 1 - days would overflow 64-bit
// arithmetic.
const qint64 lowest64 = std::numeric_limits<qint64>::min();
const qint64 highest64 = std::numeric_limits<qint64>::max();
// The first and the last day a QDate holds.
const qint64 firstJulianDay = -784350574879;
const qint64 lastJulianDay = 784354017364;
const qint64 epochDay = 2440588;                 // 1970-01-01
const qint64 lastDeviceDay = epochDay + 49710;   // the day of the device's last second, 2106-02-07
const uint lastDeviceMidnight = 49710u * 86400u; // 4294944000
// What ageLimit returns when the limit day lies after the last device day, so that no 32-bit birth
// time reaches it.
const uint highest32 = std::numeric_limits<uint>::max();

} // namespace

void TestTevikSynchronizationDirectionManager::deviceOnlyAnimal_data()
{
    // Columns: three settings, the record's birth time and transponder, and the expected answer of
    // 0, 1 or 2. A 1 appears only with importAll, a transponder and a birth that passes the limit.
    // A 2 appears only with unregisterSurplus.
    QTest::addColumn<bool>("importAll");
    QTest::addColumn<bool>("unregisterSurplus");
    QTest::addColumn<qint64>("maximumAgeDays");
    QTest::addColumn<uint>("birth");
    QTest::addColumn<quint64>("rfid");
    QTest::addColumn<int>("direction");

    // Midnight of the limit day for 14 days. Births at or after it pass, while dayBefore, one
    // second earlier, fails.
    const uint limitDay = DeviceRecordBuilder::deviceSeconds(2024, 3, 7);
    const uint dayBefore = DeviceRecordBuilder::deviceSeconds(2024, 3, 6, 23, 59, 59);
    const uint bornToday = DeviceRecordBuilder::deviceSeconds(2024, 3, 20, 8);
    const uint bornYesterday = DeviceRecordBuilder::deviceSeconds(2024, 3, 19, 23, 59, 59);
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();

    // Without importAll, the answer follows unregisterSurplus alone, whatever the birth or
    // transponder.
    QTest::newRow("not imported, kept") << false << false << qint64(0) << bornToday << transponder << 0;
    QTest::newRow("not imported, removed") << false << true << qint64(0) << bornToday << transponder << 2;
    QTest::newRow("not imported, removed without transponder") << false << true << qint64(14) << 0u << quint64(0) << 2;
    // A limit of 0 days admits even birth time 0. Yet ageLimit(day, 0) is tomorrow's midnight, so
    // 0 is not applied as a limit.
    QTest::newRow("no limit") << true << true << qint64(0) << 0u << transponder << 1;
    // A missing transponder turns an admitted animal into 0, not 1.
    QTest::newRow("no limit, no transponder") << true << true << qint64(0) << bornToday << quint64(0) << 0;
    QTest::newRow("14 days, born on the limit day") << true << true << qint64(14) << limitDay << transponder << 1;
    QTest::newRow("14 days, born the second before, kept")
        << true << false << qint64(14) << dayBefore << transponder << 0;
    QTest::newRow("14 days, born the second before, removed")
        << true << true << qint64(14) << dayBefore << transponder << 2;
    QTest::newRow("1 day, born today") << true << true << qint64(1) << bornToday << transponder << 1;
    QTest::newRow("1 day, born yesterday") << true << true << qint64(1) << bornYesterday << transponder << 2;
    QTest::newRow("1 day, born today, no transponder") << true << true << qint64(1) << bornToday << quint64(0) << 0;
    // The 14-day limit lies far above 0, so a zero birth time fails and gets 2.
    QTest::newRow("birth time 0 fails a limit") << true << true << qint64(14) << 0u << transponder << 2;
    // -1 day puts the limit day at 2024-03-22, after an animal born today.
    QTest::newRow("negative limit lies after today") << true << true << qint64(-1) << bornToday << transponder << 2;
    // A limit day before 1970 admits every animal; wrapped into device time it would lie in 2077 and refuse all.
    QTest::newRow("limit day before 1970") << true << true << qint64(30000) << bornToday << transponder << 1;
    QTest::newRow("limit day before 1970, birth time 0") << true << true << qint64(30000) << 0u << transponder << 1;
    // today + 1 - highest lies far before 1970, giving 0. The lowest limit in the next row
    // overflows the other way and gives highest32, which any birth time fails.
    QTest::newRow("largest limit") << true << true << highest << 0u << transponder << 1;
    QTest::newRow("smallest limit") << true << true << lowest << bornToday << transponder << 2;
    // -40000 days puts the limit day past 2106, so the limit is highest32 and even birth
    // 4294967294 fails.
    QTest::newRow("limit day after 2106") << true << true << qint64(-40000) << 4294967294u << transponder << 2;
}

void TestTevikSynchronizationDirectionManager::deviceOnlyAnimal()
{
    QFETCH(bool, importAll);
    QFETCH(bool, unregisterSurplus);
    QFETCH(qint64, maximumAgeDays);
    QFETCH(uint, birth);
    QFETCH(quint64, rfid);
    QFETCH(int, direction);

    // Only the settings this row names are set; the rest keep their defaults.
    TevikDataSourceSettings settings(nullptr);
    settings.setImportAllAnimals(importAll);
    settings.setUnregisterSurplusDownstream(unregisterSurplus);
    settings.setImportMaximumAgeDays(maximumAgeDays);
    TevikSynchronizationDirectionManager manager(&settings, nullptr);
    // Set before asking, so the limit counts back from 2024-03-20.
    manager.setToday(today);

    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = DeviceRecordBuilder::emptyHeader();
    header.dateOfBirth = birth;
    header.rfidID = rfid;
    // The record built from this header is what the manager judges.
    AnimalHeader* record = builder.add(1, header);

    QCOMPARE(manager.getDirectionForDeviceOnlyAnimal(record), direction);
}

void TestTevikSynchronizationDirectionManager::sourceOnlyAnimalAndFarmNumber_data()
{
    // Columns: the export setting, the visual-ID direction, and the expected source-only answer.
    QTest::addColumn<bool>("exportAnimals");
    QTest::addColumn<int>("directionTiernummer");
    QTest::addColumn<int>("sourceOnly");

    // The source-only answer is 2 with exportAnimals and 0 without. The visual-ID direction copies
    // directionTiernummer, 0 included.
    QTest::newRow("exported, feeder number wins") << true << 2 << 2;
    QTest::newRow("not exported, device number wins") << false << 1 << 0;
    QTest::newRow("neither number changes") << true << 0 << 2;
}

void TestTevikSynchronizationDirectionManager::sourceOnlyAnimalAndFarmNumber()
{
    QFETCH(bool, exportAnimals);
    QFETCH(int, directionTiernummer);
    QFETCH(int, sourceOnly);

    TevikDataSourceSettings settings(nullptr);
    settings.setExportAnimals(exportAnimals);
    settings.setDirectionTiernummer(directionTiernummer);
    TevikSynchronizationDirectionManager manager(&settings, nullptr);
    AnimalDataTevik animal;

    QCOMPARE(manager.getDirectionForSourceOnlyAnimal(&animal), sourceOnly);
    // A null animal gets the same answer, so it comes from the settings alone.
    QCOMPARE(manager.getDirectionForSourceOnlyAnimal(nullptr), sourceOnly);
    QCOMPARE(manager.getVisualIdDirection(&animal), directionTiernummer);
}

void TestTevikSynchronizationDirectionManager::defaultsWithoutSettingsRow()
{
    // No setter is called, so the answers are those of default settings: 2, 0 and 2.
    TevikDataSourceSettings settings(nullptr);
    TevikSynchronizationDirectionManager manager(&settings, nullptr);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = DeviceRecordBuilder::emptyHeader();
    header.rfidID = transponder;
    header.dateOfBirth = DeviceRecordBuilder::deviceSeconds(2024, 3, 20);

    QCOMPARE(manager.getDirectionForSourceOnlyAnimal(nullptr), 2);
    QCOMPARE(manager.getDirectionForDeviceOnlyAnimal(builder.add(1, header)), 0);
    QCOMPARE(manager.getVisualIdDirection(nullptr), 2);
}

void TestTevikSynchronizationDirectionManager::ageLimitAtTheEnds_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<qint64>("maximumAgeDays");
    QTest::addColumn<uint>("limit");

    // The limit is midnight of day + 1 - days. For 0 days that is 2025-12-17, 20439 × 86400 =
    // 1765929600, and each further day subtracts 86400.
    const QDate day(2025, 12, 16);
    const qint64 jd = day.toJulianDay();
    const QDate first = QDate::fromJulianDay(firstJulianDay);
    const QDate last = QDate::fromJulianDay(lastJulianDay);
    const qint64 intMin = std::numeric_limits<int>::min();
    const qint64 intMax = std::numeric_limits<int>::max();

    // lowest64 and lowest64 + 1 push the limit day past 64 bits and past 2106. The result
    // saturates to highest32 instead of wrapping.
    QTest::newRow("lowest days") << day << lowest64 << highest32;
    QTest::newRow("lowest days + 1") << day << lowest64 + 1 << highest32;
    QTest::newRow("INT_MIN days") << day << intMin << highest32;
    QTest::newRow("-1 day") << day << qint64(-1) << 1766016000u;
    QTest::newRow("0 days") << day << qint64(0) << 1765929600u;
    QTest::newRow("1 day") << day << qint64(1) << 1765843200u;
    // Large positive counts put the limit day before 1970, giving 0.
    QTest::newRow("INT_MAX days") << day << intMax << 0u;
    QTest::newRow("highest days - 1") << day << highest64 - 1 << 0u;
    QTest::newRow("highest days") << day << highest64 << 0u;
    // This count puts the limit day on 1970-01-01 itself, which gives 0. One day fewer, in the
    // next row, gives 86400.
    QTest::newRow("limit on 1970-01-01") << day << jd + 1 - epochDay << 0u;
    QTest::newRow("limit on 1970-01-02") << day << jd - epochDay << 86400u;
    // The last device day gives 49710 × 86400. The next midnight would not fit in 32 bits, so it
    // gives highest32.
    QTest::newRow("limit on the last device day") << day << jd + 1 - lastDeviceDay << lastDeviceMidnight;
    QTest::newRow("limit the day after") << day << jd - lastDeviceDay << highest32;

    // At QDate's ends the sums leave 64 bits. First day minus lowest64 saturates high, and last
    // day minus highest64 saturates low.
    QTest::newRow("first day, lowest days") << first << lowest64 << highest32;
    // first + 2 lies far before 1970, giving 0.
    QTest::newRow("first day, -1 day") << first << qint64(-1) << 0u;
    QTest::newRow("first day, 0 days") << first << qint64(0) << 0u;
    QTest::newRow("first day, INT_MAX days") << first << intMax << 0u;
    QTest::newRow("first day, highest days") << first << highest64 << 0u;
    QTest::newRow("last day, lowest days") << last << lowest64 << highest32;
    QTest::newRow("last day, INT_MIN days") << last << intMin << highest32;
    // last + 1 lies far past 2106, giving highest32.
    QTest::newRow("last day, 0 days") << last << qint64(0) << highest32;
    QTest::newRow("last day, 1 day") << last << qint64(1) << highest32;
    QTest::newRow("last day, highest days") << last << highest64 << 0u;
    QTest::newRow("last day, limit on the last device day")
        << last << lastJulianDay + 1 - lastDeviceDay << lastDeviceMidnight;
    QTest::newRow("last day, limit the day after") << last << lastJulianDay - lastDeviceDay << highest32;

    // An invalid date's Julian day is the lowest 64-bit number.
    QTest::newRow("no date, lowest days") << QDate() << lowest64 << 0u;
    // With a Julian day of lowest64, every limit day is at most 1, which is before 1970. lowest64
    // days gives exactly 1, and highest days falls below 64 bits.
    QTest::newRow("no date, lowest days + 1") << QDate() << lowest64 + 1 << 0u;
    QTest::newRow("no date, -1 day") << QDate() << qint64(-1) << 0u;
    QTest::newRow("no date, 0 days") << QDate() << qint64(0) << 0u;
    QTest::newRow("no date, 1 day") << QDate() << qint64(1) << 0u;
    QTest::newRow("no date, highest days") << QDate() << highest64 << 0u;
}

void TestTevikSynchronizationDirectionManager::ageLimitAtTheEnds()
{
    QFETCH(QDate, day);
    QFETCH(qint64, maximumAgeDays);
    QFETCH(uint, limit);

    // ageLimit is static, so no manager or settings are needed.
    QCOMPARE(TevikSynchronizationDirectionManager::ageLimit(day, maximumAgeDays), limit);
}

void TestTevikSynchronizationDirectionManager::ageLimitAgreesWithWideArithmetic()
{
#ifdef __SIZEOF_INT128__
    // The limit as 128-bit arithmetic gives it, over every pair of days and limits near the ends of both ranges
    // and near the device's.
    auto wideLimit = [](const QDate& day, qint64 maximumAgeDays) -> uint {
        // In 128 bits, Julian day + 1 - days cannot overflow for any qint64 pair, so the plain
        // formula with two clamps gives the reference.
        const __int128 limitDay = static_cast<__int128>(day.toJulianDay()) + 1 - maximumAgeDays;
        if (limitDay <= epochDay)
            return 0;
        if (limitDay > lastDeviceDay)
            return highest32;
        // limitDay lies in (epochDay, lastDeviceDay], so the cast is exact and the product, at
        // most 4294944000, fits uint.
        return uint((qint64(limitDay) - epochDay) * 86400);
    };
    std::vector<qint64> limits;
    // The invalid date is tested once, alongside the valid ones.
    std::vector<QDate> days{QDate()};
    const qint64 dayAnchors[] = {firstJulianDay, epochDay, lastDeviceDay, lastJulianDay};
    const qint64 limitAnchors[] = {lowest64, highest64, 0, qint64(std::numeric_limits<int>::min()),
                                   qint64(std::numeric_limits<int>::max())};
    // Seven neighbours, -3 to 3, of each day anchor and each limit anchor.
    for (qint64 offset = -3; offset <= 3; ++offset) {
        for (qint64 anchor : dayAnchors) {
            const QDate day = QDate::fromJulianDay(anchor + offset);
            // Julian days beyond QDate's ends give invalid dates, so they are dropped.
            if (day.isValid())
                days.push_back(day);
        }
        for (qint64 anchor : limitAnchors) {
            // Skips anchor + offset where it would overflow qint64.
            if ((anchor == lowest64 && offset < 0) || (anchor == highest64 && offset > 0))
                continue;
            limits.push_back(anchor + offset);
        }
    }
    for (const QDate& day : days) {
        // The limits that put the limit day on either side of both ends of the device's range.
        std::vector<qint64> around = limits;
        // Skipped for the invalid date: its Julian day is lowest64, and subtracting epochDay from
        // it would overflow.
        if (day.isValid()) {
            for (qint64 offset = -2; offset <= 2; ++offset) {
                // These counts put the limit day within two days of 1970-01-01 and of the last
                // device day, where the clamps switch.
                around.push_back(day.toJulianDay() + 1 - epochDay + offset);
                around.push_back(day.toJulianDay() + 1 - lastDeviceDay + offset);
            }
        }
        for (qint64 maximumAgeDays : around) {
            const uint limit = TevikSynchronizationDirectionManager::ageLimit(day, maximumAgeDays);
            const uint expected = wideLimit(day, maximumAgeDays);
            // On failure, reports the day, the count and both results.
            QVERIFY2(limit == expected, qPrintable(QStringLiteral("Julian day %1, %2 days: %3 instead of %4")
                                                       .arg(day.toJulianDay())
                                                       .arg(maximumAgeDays)
                                                       .arg(limit)
                                                       .arg(expected)));
        }
    }
#else
    // Without __int128 there is no reference, so the test is skipped rather than passed.
    QSKIP("This compiler has no 128-bit integers.");
#endif
}

// Defines a main that needs no GUI application and runs every private slot.
QTEST_GUILESS_MAIN(TestTevikSynchronizationDirectionManager)
#include "tst_teviksynchronizationdirectionmanager.moc"
