// The feeder's direction policy: every answer of the three questions from the settings row, with a fixed "today"
// for the age limit.
#include "exchange/tevikdatasourcesettings.h"
#include "exchange/teviksynchronizationdirectionmanager.h"
#include "support/devicerecordbuilder.h"

#include <QtTest>

#include <limits>

class TestTevikSynchronizationDirectionManager : public QObject
{
    Q_OBJECT

private slots:
    void deviceOnlyAnimal_data();
    void deviceOnlyAnimal();
    void sourceOnlyAnimalAndFarmNumber_data();
    void sourceOnlyAnimalAndFarmNumber();
    void defaultsWithoutSettingsRow();
};

namespace {

const QDate today(2024, 3, 20);
const quint64 transponder = 276000000123456ULL;

} // namespace

void TestTevikSynchronizationDirectionManager::deviceOnlyAnimal_data()
{
    QTest::addColumn<bool>("importAll");
    QTest::addColumn<bool>("unregisterSurplus");
    QTest::addColumn<qint64>("maximumAgeDays");
    QTest::addColumn<uint>("birth");
    QTest::addColumn<quint64>("rfid");
    QTest::addColumn<int>("direction");

    const uint limitDay = DeviceRecordBuilder::deviceSeconds(2024, 3, 7);
    const uint dayBefore = DeviceRecordBuilder::deviceSeconds(2024, 3, 6, 23, 59, 59);
    const uint bornToday = DeviceRecordBuilder::deviceSeconds(2024, 3, 20, 8);
    const uint bornYesterday = DeviceRecordBuilder::deviceSeconds(2024, 3, 19, 23, 59, 59);
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();

    QTest::newRow("not imported, kept") << false << false << qint64(0) << bornToday << transponder << 0;
    QTest::newRow("not imported, removed") << false << true << qint64(0) << bornToday << transponder << 2;
    QTest::newRow("not imported, removed without transponder") << false << true << qint64(14) << 0u << quint64(0) << 2;
    QTest::newRow("no limit") << true << true << qint64(0) << 0u << transponder << 1;
    QTest::newRow("no limit, no transponder") << true << true << qint64(0) << bornToday << quint64(0) << 0;
    QTest::newRow("14 days, born on the limit day") << true << true << qint64(14) << limitDay << transponder << 1;
    QTest::newRow("14 days, born the second before, kept")
        << true << false << qint64(14) << dayBefore << transponder << 0;
    QTest::newRow("14 days, born the second before, removed")
        << true << true << qint64(14) << dayBefore << transponder << 2;
    QTest::newRow("1 day, born today") << true << true << qint64(1) << bornToday << transponder << 1;
    QTest::newRow("1 day, born yesterday") << true << true << qint64(1) << bornYesterday << transponder << 2;
    QTest::newRow("1 day, born today, no transponder") << true << true << qint64(1) << bornToday << quint64(0) << 0;
    QTest::newRow("birth time 0 fails a limit") << true << true << qint64(14) << 0u << transponder << 2;
    QTest::newRow("negative limit lies after today") << true << true << qint64(-1) << bornToday << transponder << 2;
    // A limit day before 1970 admits every animal; wrapped into device time it would lie in 2077 and refuse all.
    QTest::newRow("limit day before 1970") << true << true << qint64(30000) << bornToday << transponder << 1;
    QTest::newRow("limit day before 1970, birth time 0") << true << true << qint64(30000) << 0u << transponder << 1;
    QTest::newRow("largest limit") << true << true << highest << 0u << transponder << 1;
    QTest::newRow("smallest limit") << true << true << lowest << bornToday << transponder << 2;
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

    TevikDataSourceSettings settings(nullptr);
    settings.setImportAllAnimals(importAll);
    settings.setUnregisterSurplusDownstream(unregisterSurplus);
    settings.setImportMaximumAgeDays(maximumAgeDays);
    TevikSynchronizationDirectionManager manager(&settings, nullptr);
    manager.setToday(today);

    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = DeviceRecordBuilder::emptyHeader();
    header.dateOfBirth = birth;
    header.rfidID = rfid;
    AnimalHeader* record = builder.add(1, header);

    QCOMPARE(manager.getDirectionForDeviceOnlyAnimal(record), direction);
}

void TestTevikSynchronizationDirectionManager::sourceOnlyAnimalAndFarmNumber_data()
{
    QTest::addColumn<bool>("exportAnimals");
    QTest::addColumn<int>("directionTiernummer");
    QTest::addColumn<int>("sourceOnly");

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
    QCOMPARE(manager.getDirectionForSourceOnlyAnimal(nullptr), sourceOnly);
    QCOMPARE(manager.getVisualIdDirection(&animal), directionTiernummer);
}

void TestTevikSynchronizationDirectionManager::defaultsWithoutSettingsRow()
{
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

QTEST_GUILESS_MAIN(TestTevikSynchronizationDirectionManager)
#include "tst_teviksynchronizationdirectionmanager.moc"
