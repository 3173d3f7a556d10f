/*
 * Tests three plain data classes. Deregistrations holds two lists of DeregistrationEntry,
 * DeviceData holds a maximum animal count, and DataSourceFilter decides from sex, an age range and
 * an entrance date whether an animal is admitted. The filter table pins each rule on its own. The
 * last test feeds the filter the age of a real AnimalDataHerde, so the record's day count and the
 * filter's bounds are checked together.
 */
#include "model/animaldataherde.h"
#include "model/datasourcefilter.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"

#include <QtTest>

class TestRegistrationLists : public QObject
{
    Q_OBJECT

private slots:
    void listsKeepEveryEntryInOrder();
    void deviceDataStartsAtZero();
    void defaultFilterSelectsNothing();
    void filterAdmits_data();
    void filterAdmits();
    void filterBoundsUseTheRecordsAge();
};

void TestRegistrationLists::listsKeepEveryEntryInOrder()
{
    Deregistrations lists;
    QVERIFY(lists.registrations().empty() && lists.deregistrations().empty());
    const DeregistrationEntry entry(7, 276000000000001ull);
    lists.addRegistration(entry);
    lists.addRegistration(entry);
    // Duplicates and a default entry are kept as given, with no merging or sorting.
    lists.addRegistration(DeregistrationEntry());
    lists.addDeregistration(DeregistrationEntry(9, 0));
    // The non-const accessor returns the list itself, so appending through it adds a fourth entry.
    lists.registrations().push_back(DeregistrationEntry(1, 2)); // filled in place, as a reader does

    // Reading through a const reference checks that the const accessors see the same contents.
    const Deregistrations& view = lists;
    QCOMPARE(view.registrations().size(), std::size_t(4));
    QCOMPARE(view.registrations()[0].internalId(), 7u);
    QCOMPARE(view.registrations()[1].naisId(), 276000000000001ull);
    QCOMPARE(view.registrations()[2].internalId(), 0u);
    QCOMPARE(view.registrations()[3].naisId(), quint64(2));
    QCOMPARE(view.deregistrations().size(), std::size_t(1));
    QCOMPARE(view.deregistrations()[0].internalId(), 9u);

    // The copy owns its own lists: adding to it leaves the original at one deregistration.
    Deregistrations copy = lists;
    copy.addDeregistration(entry);
    QCOMPARE(lists.deregistrations().size(), std::size_t(1));
    QCOMPARE(copy.deregistrations().size(), std::size_t(2));
}

void TestRegistrationLists::deviceDataStartsAtZero()
{
    DeviceData data;
    QCOMPARE(data.maximumNumberOfAnimals(), 0);
    data.setMaximumNumberOfAnimals(2000);
    QCOMPARE(data.maximumNumberOfAnimals(), 2000);
}

void TestRegistrationLists::defaultFilterSelectsNothing()
{
    DataSourceFilter filter;
    // With these defaults, every row of the filterAdmits table that sets no other option is
    // admitted.
    QCOMPARE(filter.sex(), 2);
    QCOMPARE(filter.minAge(), 0);
    QCOMPARE(filter.maxAge(), 0);
    QVERIFY(!filter.dateEntrance().isValid());
}

// The rows expect sex 2 to admit every gender and any other value to admit only the equal gender.
// minAge and maxAge are inclusive, and 0 sets no bound. A valid entrance date admits only an equal
// date and rejects an animal with none, while an invalid date admits any.
void TestRegistrationLists::filterAdmits_data()
{
    QTest::addColumn<int>("sex");
    QTest::addColumn<int>("minAge");
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<QDate>("entrance");
    QTest::addColumn<int>("gender");
    QTest::addColumn<int>("age");
    QTest::addColumn<QDate>("animalEntrance");
    QTest::addColumn<bool>("admitted");

    const QDate day(2024, 3, 5);
    const QDate none;
    QTest::newRow("default, male") << 2 << 0 << 0 << none << 0 << 1 << none << true;
    QTest::newRow("default, unknown sex, old") << 2 << 0 << 0 << none << 2 << 100000 << day << true;
    QTest::newRow("female only, female") << 1 << 0 << 0 << none << 1 << 5 << none << true;
    QTest::newRow("female only, male") << 1 << 0 << 0 << none << 0 << 5 << none << false;
    QTest::newRow("male only, unknown") << 0 << 0 << 0 << none << 2 << 5 << none << false;
    QTest::newRow("both options, female") << 3 << 0 << 0 << none << 1 << 5 << none << false;
    QTest::newRow("both options, code 3") << 3 << 0 << 0 << none << 3 << 5 << none << true;
    QTest::newRow("min 10, age 10") << 2 << 10 << 0 << none << 0 << 10 << none << true;
    QTest::newRow("min 10, age 9") << 2 << 10 << 0 << none << 0 << 9 << none << false;
    QTest::newRow("max 10, age 10") << 2 << 0 << 10 << none << 0 << 10 << none << true;
    QTest::newRow("max 10, age 11") << 2 << 0 << 10 << none << 0 << 11 << none << false;
    QTest::newRow("min 5 max 5, age 5") << 2 << 5 << 5 << none << 0 << 5 << none << true;
    QTest::newRow("min 1, born tomorrow") << 2 << 1 << 0 << none << 0 << 0 << none << false;
    QTest::newRow("max 1, born tomorrow") << 2 << 0 << 1 << none << 0 << 0 << none << true;
    // Ages 0 and -1 stand for animals born in the future. The rows expect negative numbers to act
    // as very large ones: age -1 passes a minimum of 500 and fails a maximum of 500, a minimum of
    // -1 rejects age 20, and a maximum of -1 admits age 20000.
    QTest::newRow("min 500, born two days ahead") << 2 << 500 << 0 << none << 0 << -1 << none << true;
    QTest::newRow("max 500, born two days ahead") << 2 << 0 << 500 << none << 0 << -1 << none << false;
    QTest::newRow("negative min keeps none") << 2 << -1 << 0 << none << 0 << 20 << none << false;
    QTest::newRow("negative max limits nothing") << 2 << 0 << -1 << none << 0 << 20000 << none << true;
    QTest::newRow("entrance matches") << 2 << 0 << 0 << day << 0 << 1 << day << true;
    QTest::newRow("entrance a day later") << 2 << 0 << 0 << day << 0 << 1 << day.addDays(1) << false;
    QTest::newRow("entrance asked, animal has none") << 2 << 0 << 0 << day << 0 << 1 << none << false;
    QTest::newRow("no entrance asked, any entrance") << 2 << 0 << 0 << none << 0 << 1 << day << true;
    QTest::newRow("every test passes") << 1 << 3 << 30 << day << 1 << 20 << day << true;
}

void TestRegistrationLists::filterAdmits()
{
    QFETCH(int, sex);
    QFETCH(int, minAge);
    QFETCH(int, maxAge);
    QFETCH(QDate, entrance);
    QFETCH(int, gender);
    QFETCH(int, age);
    QFETCH(QDate, animalEntrance);
    QFETCH(bool, admitted);
    DataSourceFilter filter;
    filter.setSex(sex);
    filter.setMinAge(minAge);
    filter.setMaxAge(maxAge);
    filter.setDateEntrance(entrance);
    // Shows that the setter keeps the date as given, including an invalid one.
    QCOMPARE(filter.dateEntrance(), entrance);
    QCOMPARE(filter.admits(gender, age, animalEntrance), admitted);
}

void TestRegistrationLists::filterBoundsUseTheRecordsAge()
{
    // Born at local noon nine days ago: 10 days old as the record counts it.
    AnimalDataHerde calf;
    // Local noon lies hours away from either midnight, so a one-hour clock change cannot move the
    // birth into another day.
    calf.setDateOfBirth(
        static_cast<uint>(QDateTime(QDate::currentDate().addDays(-9), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()));
    DataSourceFilter filter;
    filter.setMinAge(10);
    filter.setMaxAge(10);
    // A minimum and maximum of 10 both admit exactly the record's age of 10.
    QVERIFY(filter.admits(calf.getGender(), calf.getAgeInDays(), QDate()));
    filter.setMinAge(11);
    // A maximum of 0 sets no upper bound, so only the minimum of 11 rejects the calf.
    filter.setMaxAge(0);
    QVERIFY(!filter.admits(calf.getGender(), calf.getAgeInDays(), QDate()));
}

QTEST_GUILESS_MAIN(TestRegistrationLists)
#include "tst_registrationlists.moc"
