/*
 * Tests the rating record and the temperature-threshold singleton it classifies with: empty
 * defaults, the toString text, which fields count as an assessment, and how a temperature becomes
 * class 8, 2, 4 or 6 for an animal type. It also covers how the singleton's limits are read,
 * replaced, added and reset. computeRatingTemperature reads TemperatureThresholds::instance(), so
 * limits changed in one test would change every later classification. For that reason the
 * singleton is destroyed before each test.
 */
#include "model/ratingdatatevik.h"
#include "model/temperaturethresholds.h"

#include <QtTest>

#include <stdexcept>

class TestRatingData : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function, so the next instance() call builds a singleton
    // with the default limits again.
    void init() { TemperatureThresholds::destroyInstance(); }
    // Runs once after the last test, so the limits set by the final test are not left behind.
    void cleanupTestCase() { TemperatureThresholds::destroyInstance(); }

    void newRatingIsEmpty();
    void toStringListsEveryField();
    void hasAssessment_data();
    void hasAssessment();
    void classifiesWithTheDefaults_data();
    void classifiesWithTheDefaults();
    void overlappingLimitsFollowTheOrder();
    void classIsSetOnlyOnce();
    void unknownAnimalTypeStaysUnclassified();
    void thresholdsCanBeSetAndAdded();
    void unknownTypeThrowsForDirectCallers();
    void singletonLifecycle();
};

void TestRatingData::newRatingIsEmpty()
{
    RatingDataTevik r;
    QCOMPARE(int(r.getTemperature()), 0);
    QCOMPARE(r.getTimestamp(), 0u);
    QCOMPARE(r.getAppearanceAssessment() + r.getFeedAssessment() + r.getRespiratoryAssessment()
                 + r.getFaecesAssessment() + r.getRatingTemperature() + r.getWeight(),
             0);
    // With every assessment at zero, the record reports no assessment.
    QVERIFY(!r.hasAssessment());
    QVERIFY(!r.isStored());
    r.setStored(true);
    QVERIFY(r.isStored());
}

void TestRatingData::toStringListsEveryField()
{
    RatingData r;
    QCOMPARE(r.toString(), QStringLiteral("Rating [timestamp=0, temperature=0, weight=0, apperanceAssessment=0, "
                                          "feedAssessment=0, respiratoryAssessment=0, faecesAssessment=0, "
                                          "ratingTemperature=0]"));
    // The expected text shows these large values printed in full and without a sign, while the
    // negative weight keeps its sign.
    r.setTimestamp(4294967295u);
    r.setTemperature(65535);
    r.setWeight(-5);
    r.setAppearanceAssessment(1);
    r.setFeedAssessment(2);
    r.setRespiratoryAssessment(3);
    r.setFaecesAssessment(4);
    r.setRatingTemperature(8);
    QCOMPARE(r.toString(), QStringLiteral("Rating [timestamp=4294967295, temperature=65535, weight=-5, "
                                          "apperanceAssessment=1, feedAssessment=2, respiratoryAssessment=3, "
                                          "faecesAssessment=4, ratingTemperature=8]"));
}

// Each row sets one field on a fresh record. Any one of the four assessments alone makes
// hasAssessment true, while a weight or a temperature alone leaves it false.
void TestRatingData::hasAssessment_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("expected");
    QTest::newRow("appearance") << 0 << true;
    QTest::newRow("feed") << 1 << true;
    QTest::newRow("respiratory") << 2 << true;
    QTest::newRow("faeces") << 3 << true;
    QTest::newRow("weight only") << 4 << false;
    QTest::newRow("temperature only") << 5 << false;
}

void TestRatingData::hasAssessment()
{
    QFETCH(int, field);
    QFETCH(bool, expected);
    RatingData r;
    switch (field) {
    case 0:
        r.setAppearanceAssessment(1);
        break;
    case 1:
        // A negative value also counts, so the check is for non-zero rather than positive.
        r.setFeedAssessment(-1);
        break;
    case 2:
        r.setRespiratoryAssessment(1);
        break;
    case 3:
        r.setFaecesAssessment(1);
        break;
    case 4:
        r.setWeight(42000);
        break;
    case 5:
        r.setTemperature(3900);
        break;
    }
    QCOMPARE(r.hasAssessment(), expected);
}

// The rows pin each boundary of the default limits. For type 0 (under 3600, low 3900, high 4050):
// 3599 gives 8, 3600 to 3899 give 2, 3900 to 4049 give 4, and 4050 up to 65535 give 6. So the
// under-temperature is a strict bound, while low and high are inclusive. Types 1 and 2 keep the
// same shape, shifted up by 50 and 100.
void TestRatingData::classifiesWithTheDefaults_data()
{
    QTest::addColumn<int>("animalType");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("ratingClass");
    QTest::newRow("0: below under-temperature") << 0 << 3599 << 8;
    QTest::newRow("0: at under-temperature") << 0 << 3600 << 2;
    QTest::newRow("0: just below low") << 0 << 3899 << 2;
    QTest::newRow("0: at low") << 0 << 3900 << 4;
    QTest::newRow("0: just below high") << 0 << 4049 << 4;
    QTest::newRow("0: at high") << 0 << 4050 << 6;
    QTest::newRow("0: highest") << 0 << 65535 << 6;
    QTest::newRow("1: at low") << 1 << 3950 << 4;
    QTest::newRow("1: at high") << 1 << 4100 << 6;
    QTest::newRow("2: just below low") << 2 << 3999 << 2;
    QTest::newRow("2: at low") << 2 << 4000 << 4;
    QTest::newRow("2: at high") << 2 << 4150 << 6;
    QTest::newRow("1: lowest") << 1 << 1 << 8;
}

void TestRatingData::classifiesWithTheDefaults()
{
    QFETCH(int, animalType);
    QFETCH(int, temperature);
    QFETCH(int, ratingClass);
    RatingData r;
    // The column is int, so it is narrowed to quint16 for the record's temperature.
    r.setTemperature(static_cast<quint16>(temperature));
    r.computeRatingTemperature(animalType);
    QCOMPARE(r.getRatingTemperature(), ratingClass);
}

void TestRatingData::overlappingLimitsFollowTheOrder()
{
    // Setting low at 4000, above high at 3800, makes the ranges overlap, so the two results show
    // which comparison runs first.
    TemperatureThresholds::instance()->setThresholds(0, 4000, 3800);
    TemperatureThresholds::instance()->setUnderTemperature(3900);
    RatingData atHigh;
    atHigh.setTemperature(3850); // under the under-temperature wins over at-or-above high
    atHigh.computeRatingTemperature(0);
    QCOMPARE(atHigh.getRatingTemperature(), 8);
    RatingData aboveUnder;
    aboveUnder.setTemperature(3950); // high is checked before low
    aboveUnder.computeRatingTemperature(0);
    QCOMPARE(aboveUnder.getRatingTemperature(), 6);
}

void TestRatingData::classIsSetOnlyOnce()
{
    // A zero temperature stays at class 0 even though it lies far below an under-temperature of
    // 5000.
    RatingData noTemperature;
    TemperatureThresholds::instance()->setUnderTemperature(5000);
    noTemperature.computeRatingTemperature(0);
    QCOMPARE(noTemperature.getRatingTemperature(), 0);

    RatingData classified;
    classified.setTemperature(3700);
    // A class set by hand is kept: 4100 would give 6 with the default high of 4050, yet
    // computeRatingTemperature leaves 2.
    classified.setRatingTemperature(2);
    TemperatureThresholds::instance()->setUnderTemperature(3600);
    classified.setTemperature(4100);
    classified.computeRatingTemperature(0);
    QCOMPARE(classified.getRatingTemperature(), 2);
}

void TestRatingData::unknownAnimalTypeStaysUnclassified()
{
    RatingData r;
    r.setTemperature(4100);
    // ignoreMessage hides the expected warning and fails the test if that exact text is not
    // emitted.
    QTest::ignoreMessage(QtWarningMsg, "No temperature thresholds for animal type 3: the rating stays unclassified.");
    r.computeRatingTemperature(3);
    QCOMPARE(r.getRatingTemperature(), 0);
    // Once the type has limits the same rating can still be classified.
    TemperatureThresholds::instance()->setThresholds(3, 3800, 4000);
    r.computeRatingTemperature(3);
    // 4100 is at or above the new high of 4000 for type 3, so the record now gets 6.
    QCOMPARE(r.getRatingTemperature(), 6);
}

void TestRatingData::thresholdsCanBeSetAndAdded()
{
    TemperatureThresholds* t = TemperatureThresholds::instance();
    // The defaults are an under-temperature of 3600 and a (low, high) pair per type.
    QCOMPARE(t->underTemperature(), 3600);
    QCOMPARE(t->thresholds(0), std::make_pair(3900, 4050));
    QCOMPARE(t->thresholds(1), std::make_pair(3950, 4100));
    QCOMPARE(t->thresholds(2), std::make_pair(4000, 4150));
    t->setThresholds(1, 3800, 4000);
    QCOMPARE(t->thresholds(1), std::make_pair(3800, 4000));
    // Adding a type not present before leaves the pairs of the other types untouched.
    t->setThresholds(5, 3700, 3900);
    QCOMPARE(t->thresholds(5), std::make_pair(3700, 3900));
    QCOMPARE(t->thresholds(0), std::make_pair(3900, 4050));
}

// Asking thresholds() for a type without limits throws std::out_of_range. The test compares the
// exception text exactly, so it depends on the message the standard library gives.
void TestRatingData::unknownTypeThrowsForDirectCallers()
{
    try {
        TemperatureThresholds::instance()->thresholds(3);
        QFAIL("no out-of-range error");
    } catch (const std::out_of_range& error) {
        QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("map::at"));
    }
}

void TestRatingData::singletonLifecycle()
{
    TemperatureThresholds* first = TemperatureThresholds::instance();
    QCOMPARE(TemperatureThresholds::instance(), first);
    first->setThresholds(0, 1, 2);
    first->setUnderTemperature(1);
    TemperatureThresholds::destroyInstance();
    // A second destroyInstance, with nothing left to destroy, must be harmless.
    TemperatureThresholds::destroyInstance();
    TemperatureThresholds* fresh = TemperatureThresholds::instance();
    // The new instance has the defaults again, so nothing set on the destroyed one survives.
    QCOMPARE(fresh->underTemperature(), 3600);
    QCOMPARE(fresh->thresholds(0), std::make_pair(3900, 4050));
}

// Runs the tests under a QCoreApplication with no GUI. The .moc include supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestRatingData)
#include "tst_ratingdata.moc"
