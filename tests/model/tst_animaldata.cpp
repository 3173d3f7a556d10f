/*
 * Tests the animal record types: their default field values, their text form, the database marks
 * of the Tevik variant, and the list of ratings with its cursor. Ratings are created on the heap
 * and handed over with addRating. They are then walked with the first, last, next, previous and
 * current calls, and each of these reports success through its bool out-parameter. The rating
 * helper stores each rating's insertion index in the weight field, so that tests can tell apart
 * ratings with equal timestamps. CountedRating counts its own destructor calls through a shared
 * int, which shows how many accepted ratings the record deletes.
 */
#include "model/animaldataherde.h"
#include "model/animaldatatevik.h"

#include <QtTest>

namespace {

// Counts its own destruction, so that the record's ownership of its ratings shows.
class CountedRating : public RatingDataTevik
{
public:
    // Sets the timestamp through the base setter, so the record orders this rating like any other.
    explicit CountedRating(uint timestamp, int* destroyed) : destroyed(destroyed) { setTimestamp(timestamp); }
    // Each destruction bumps the test's counter, which the test reads after the record is gone.
    ~CountedRating() override { ++*destroyed; }

private:
    // Points at a counter owned by the test function; the counter must outlive the rating.
    int* destroyed;
};

// The rating is created on the heap; once addRating accepts it, the record deletes it.
RatingData* rating(uint timestamp, int tag)
{
    auto* r = new RatingData();
    r->setTimestamp(timestamp);
    r->setWeight(tag); // the tag tells equal timestamps apart
    return r;
}

// Returns the seconds since the epoch of local 12:00 on the day `days` before today; a negative
// count gives a future day. Noon keeps the instant well away from midnight, so a daylight-saving
// shift cannot push it onto another date.
uint localNoonDaysAgo(int days)
{
    return static_cast<uint>(
        QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch());
}

} // namespace

// QTest runs the slots in declaration order, and each *_data slot supplies the rows for the slot
// that follows it.
class TestAnimalData : public QObject
{
    Q_OBJECT

private slots:
    void newRecordHasTheDefaults();
    void newTevikRecordHasUnstoredMarks();
    void toStringListsTheTwelvePairs();
    void ratingsWalkInTimestampOrder_data();
    void ratingsWalkInTimestampOrder();
    void cursorOnEmptyRecordFails();
    void cursorWithOneRating();
    void unplacedCursor();
    void addingEarlierRatingDoesNotMoveCursor();
    void refusedRatingsStayWithCaller();
    void deletingRecordDeletesEachRatingOnce();
    void ageInDays_data();
    void ageInDays();
};

void TestAnimalData::newRecordHasTheDefaults()
{
    AnimalDataHerde a;
    QCOMPARE(a.getGender(), 2);
    QCOMPARE(a.getAnimalType(), 3);
    QCOMPARE(a.getBirthType(), 4);
    QCOMPARE(a.getRfidID(), quint64(0));
    QCOMPARE(a.getNaisId(), quint64(0));
    QCOMPARE(a.getNaisIdMother(), quint64(0));
    // These fields are unsigned, so a zero sum proves that every one of them is zero.
    QCOMPARE(a.getLocation() + a.getDateOfBirth() + a.getGroupID() + a.getVisualID() + a.getTimestampAlarm()
                 + a.getTimestampWatch() + a.getDateOfLastCalving(),
             0u);
    QCOMPARE(int(a.getLactationNumber()), 0);
    QCOMPARE(a.getCalvingEase() + a.getDestinationOfCalf() + a.getBreed() + a.getReasonOfLeaving(), 0);
    QVERIFY(!a.getIsControl() && !a.getIsAlarm() && !a.getIsFever() && !a.getIsWatch() && !a.getIsRegistered()
            && !a.getIsPerished() && !a.getIsRegistrationNoticePending() && !a.getIsDry());
    // ok starts as true, so the next check shows that getFirstRating clears it on an empty list.
    bool ok = true;
    QVERIFY(!a.getFirstRating(&ok));
    QVERIFY(!ok);
}

void TestAnimalData::newTevikRecordHasUnstoredMarks()
{
    AnimalDataTevik a;
    // -1 marks a record without a database row; a fresh record is neither new nor modified.
    QCOMPARE(a.databaseId(), qint64(-1));
    QVERIFY(!a.isNew());
    QVERIFY(!a.isModified());
    QCOMPARE(a.getGender(), 2);
    a.setDatabaseId(42);
    a.setNew(true);
    QCOMPARE(a.databaseId(), qint64(42));
    // setNew leaves the modified flag untouched.
    QVERIFY(a.isNew() && !a.isModified());
}

void TestAnimalData::toStringListsTheTwelvePairs()
{
    AnimalDataHerde a;
    // Exactly twelve fields appear, in this order; the NAIS ids and the calving fields are not
    // part of the text.
    QCOMPARE(QString::fromStdString(a.toString()),
             QStringLiteral("AnimalData [gender=2, rfidID=0, location=0, dateOfBirth=0, groupID=0, visualID=0, "
                            "ui8_animalType=3, ui8_birthType=4, isControl=0, isAlarm=0, isFever=0, isWatch=0"));
    a.setGender(-1);
    a.setRfidID(276000300000001ull);
    // The largest uint shows that the date of birth is printed as an unsigned number.
    a.setDateOfBirth(4294967295u);
    a.setIsWatch(true);
    a.setNaisId(99); // not part of the text
    QCOMPARE(QString::fromStdString(a.toString()),
             QStringLiteral("AnimalData [gender=-1, rfidID=276000300000001, location=0, dateOfBirth=4294967295, "
                            "groupID=0, visualID=0, ui8_animalType=3, ui8_birthType=4, isControl=0, isAlarm=0, "
                            "isFever=0, isWatch=1"));
}

void TestAnimalData::ratingsWalkInTimestampOrder_data()
{
    // Timestamps in insertion order; the tag of each is its insertion index. Expected: tags in walk order.
    QTest::addColumn<QVector<uint>>("timestamps");
    QTest::addColumn<QVector<int>>("order");
    // Timestamps 5, 3 and 5 with tags 0, 1 and 2 walk as tag 1 (timestamp 3), then the two 5s in
    // insertion order: tags 0 and 2.
    QTest::newRow("equal timestamps keep insertion order") << QVector<uint>{5, 3, 5} << QVector<int>{1, 0, 2};
    // Compared as signed values, the two large timestamps would come first. Unsigned order is 1,
    // then 2147483648, then 4294967295, which gives tags 1, 2, 0.
    QTest::newRow("unsigned order") << QVector<uint>{4294967295u, 1, 2147483648u} << QVector<int>{1, 2, 0};
    QTest::newRow("many equal") << QVector<uint>{7, 7, 7, 7} << QVector<int>{0, 1, 2, 3};
    QTest::newRow("descending input") << QVector<uint>{9, 8, 0} << QVector<int>{2, 1, 0};
}

void TestAnimalData::ratingsWalkInTimestampOrder()
{
    QFETCH(QVector<uint>, timestamps);
    QFETCH(QVector<int>, order);
    AnimalDataHerde a;
    for (int i = 0; i < timestamps.size(); ++i)
        QVERIFY(a.addRating(rating(timestamps[i], int(i))));

    QVector<int> forward;
    bool ok = false;
    // The loop runs until a step clears ok; the pointer returned by the failing step is never
    // used.
    for (RatingData* r = a.getFirstRating(&ok); ok; r = a.getNextRating(&ok))
        forward.push_back(r->getWeight());
    QCOMPARE(forward, order);
    // The failed step leaves the cursor on the last rating.
    RatingData* current = a.getCurrentRating(&ok);
    QVERIFY(ok);
    QCOMPARE(current->getWeight(), order.back());
    // A second failed step also leaves the cursor where it was.
    a.getNextRating(&ok);
    QVERIFY(!ok);
    QCOMPARE(a.getCurrentRating(&ok)->getWeight(), order.back());

    QVector<int> backward;
    // Prepending rebuilds forward order from the backward walk, so one expected vector serves both
    // directions.
    for (RatingData* r = a.getLastRating(&ok); ok; r = a.getPreviousRating(&ok))
        backward.prepend(r->getWeight());
    QCOMPARE(backward, order);
    // Stepping back past the first rating fails and leaves the cursor on the first.
    QCOMPARE(a.getCurrentRating(&ok)->getWeight(), order.front());
}

void TestAnimalData::cursorOnEmptyRecordFails()
{
    AnimalDataTevik a;
    using Step = RatingDataTevik* (AnimalDataTevik::*)(bool*);
    // Member-function pointers let one loop try all five cursor calls; on an empty record each
    // must return null and clear ok.
    const Step steps[] = {&AnimalDataTevik::getFirstRating, &AnimalDataTevik::getLastRating,
                          &AnimalDataTevik::getCurrentRating, &AnimalDataTevik::getNextRating,
                          &AnimalDataTevik::getPreviousRating};
    for (Step step : steps) {
        bool ok = true;
        QVERIFY((a.*step)(&ok) == nullptr);
        QVERIFY(!ok);
    }
}

void TestAnimalData::cursorWithOneRating()
{
    AnimalDataHerde a;
    RatingData* only = rating(10, 0);
    a.addRating(only);
    bool ok = false;
    QCOMPARE(a.getFirstRating(&ok), only);
    QVERIFY(ok);
    // With a single rating, both neighbours are missing, yet the failed steps keep the cursor on
    // it.
    QVERIFY(!a.getNextRating(&ok));
    QVERIFY(!ok);
    QVERIFY(!a.getPreviousRating(&ok));
    QVERIFY(!ok);
    QCOMPARE(a.getCurrentRating(&ok), only);
    QVERIFY(ok);
}

void TestAnimalData::unplacedCursor()
{
    AnimalDataHerde a;
    a.addRating(rating(1, 0));
    a.addRating(rating(2, 1));
    bool ok = true;
    // Not placed yet: current and next refuse rather than read past the end.
    QVERIFY(!a.getCurrentRating(&ok));
    QVERIFY(!ok);
    QVERIFY(!a.getNextRating(&ok));
    QVERIFY(!ok);
    // Stepping back from the end gives the latest.
    RatingData* latest = a.getPreviousRating(&ok);
    QVERIFY(ok);
    QCOMPARE(latest->getTimestamp(), 2u);
}

void TestAnimalData::addingEarlierRatingDoesNotMoveCursor()
{
    AnimalDataHerde a;
    a.addRating(rating(10, 0));
    a.addRating(rating(20, 1));
    bool ok = false;
    // Puts the cursor on timestamp 20, which is tag 1.
    a.getLastRating(&ok);
    a.addRating(rating(5, 2));
    a.addRating(rating(30, 3));
    // The cursor stays on its rating, not on its position. The order is now 5, 10, 20, 30, so tag
    // 1 is still current, its successor is tag 3, and the first is tag 2.
    QCOMPARE(a.getCurrentRating(&ok)->getWeight(), 1);
    QCOMPARE(a.getNextRating(&ok)->getWeight(), 3);
    a.getFirstRating(&ok);
    QCOMPARE(a.getCurrentRating(&ok)->getWeight(), 2);
}

void TestAnimalData::refusedRatingsStayWithCaller()
{
    int destroyed = 0;
    {
        AnimalDataTevik a;
        // A null pointer is refused outright.
        QVERIFY(!a.addRating(nullptr));
        auto* held = new CountedRating(3, &destroyed);
        QVERIFY(a.addRating(held));
        // Adding the same pointer again is refused, even after the test changes its timestamp
        // below.
        QVERIFY(!a.addRating(held));
        // Also after its timestamp changed: the record still holds it.
        held->setTimestamp(4);
        QVERIFY(!a.addRating(held));
        bool ok = false;
        QCOMPARE(a.getFirstRating(&ok), held);
        QVERIFY(!a.getNextRating(&ok));
    }
    // The single accepted rating was destroyed exactly once, when the record went out of scope.
    QCOMPARE(destroyed, 1);
}

void TestAnimalData::deletingRecordDeletesEachRatingOnce()
{
    int destroyed = 0;
    auto* a = new AnimalDataTevik();
    for (uint t : {3u, 1u, 3u, 2u})
        a->addRating(new CountedRating(t, &destroyed));
    // Deleting through the base template pointer must still destroy all four ratings, including
    // the two that share timestamp 3.
    AnimalData<RatingDataTevik>* base = a;
    delete base;
    QCOMPARE(destroyed, 4);
}

void TestAnimalData::ageInDays_data()
{
    QTest::addColumn<uint>("dateOfBirth");
    QTest::addColumn<int>("age");
    // The day of birth counts as day one. Born today gives 1, born nine days ago gives 10, and a
    // birth date tomorrow gives 0.
    QTest::newRow("today") << localNoonDaysAgo(0) << 1;
    QTest::newRow("yesterday") << localNoonDaysAgo(1) << 2;
    QTest::newRow("ten days") << localNoonDaysAgo(9) << 10;
    QTest::newRow("tomorrow") << localNoonDaysAgo(-1) << 0;
}

void TestAnimalData::ageInDays()
{
    QFETCH(uint, dateOfBirth);
    QFETCH(int, age);
    AnimalDataHerde a;
    a.setDateOfBirth(dateOfBirth);
    QCOMPARE(a.getAgeInDays(), age);
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestAnimalData)
#include "tst_animaldata.moc"
