/*
 * Tests the animal store shared by the data sources through a small subclass whose load does
 * nothing and whose append pushes straight into the inherited animal list, so each test fills it
 * directly without a file. The tests cover the cursor (first, next, current, previous) and where a
 * failed step leaves it, lookups by transponder and national ID, and the duplicate, null and
 * repeat checks of addAnimal. They also check that clearing or destroying the source deletes each
 * held animal exactly once. Animals are allocated by the helper and handed to the source, which
 * deletes them from then on; only a refused animal is deleted by the test itself.
 */
#include "model/animaldataherde.h"
#include "model/animaldatatevik.h"
#include "model/idatasource.h"

#include <QtTest>

namespace {

// Counts its own destruction, so that the source's ownership of its animals shows.
class CountedAnimal : public AnimalDataTevik
{
public:
    // The counter is shared by the animals of one test and must outlive them, since the destructor
    // writes through the pointer.
    CountedAnimal(quint64 rfid, quint64 nais, int* destroyed) : destroyed(destroyed)
    {
        setRfidID(rfid);
        setNaisId(nais);
    }
    // Marked override, so the base destructor is virtual, and deleting through an AnimalDataTevik
    // pointer still reaches this count.
    ~CountedAnimal() override { ++*destroyed; }

private:
    int* destroyed;
};

// A source whose load appends directly, as the real sources do.
class ListSource : public IDataSource<AnimalDataTevik, RatingDataTevik>
{
public:
    bool loadAnimals() override { return true; }
    // Bypasses addAnimal, so no duplicate or null check runs; the tests use it to build states
    // addAnimal would refuse, such as two animals with transponder 5.
    void append(AnimalDataTevik* animal) { animalList->push_back(animal); }
    std::size_t size() const { return animalList->size(); }
};

// The visual ID is what the tests read back to tell animals apart, since the other two IDs may
// repeat or be zero.
AnimalDataTevik* animal(quint64 rfid, quint64 nais, uint visual)
{
    auto* a = new AnimalDataTevik();
    a->setRfidID(rfid);
    a->setNaisId(nais);
    a->setVisualID(visual);
    return a;
}

// One cursor call each; cursorWalks maps them onto the get*Animal methods.
enum Step { First, Next, Current, Previous };

} // namespace

// Registers the step list with the meta-type system, so QTest can hold it in a data column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(QVector<Step>)

class TestIDataSource : public QObject
{
    Q_OBJECT

private slots:
    void cursorWalks_data();
    void cursorWalks();
    void unplacedCursorFails();
    void cursorFailsAfterClear();
    void appendsDuringAWalkAreReached();
    void lookupsFindTheFirstAndKeepTheCursor();
    void addAnimalDuplicateRules_data();
    void addAnimalDuplicateRules();
    void animalsWithoutIdsAreAlwaysAdded();
    void nullAndHeldAnimalsAreRefused();
    void clearAndDestructionDeleteEachAnimalOnce();
    void deregistrationsBelongToTheSource();
};

void TestIDataSource::cursorWalks_data()
{
    // Steps over a source holding the animals with visual IDs 1..count; -1 = the step fails.
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QVector<int>>("visuals");
    QTest::newRow("empty: first, previous, current")
        << 0 << QVector<Step>{First, Previous, Current, Next} << QVector<int>{-1, -1, -1, -1};
    // After First and Next reach animal 2, the failing Next leaves the cursor past the end, so
    // Previous gives 2 again, not 1; a Previous that fails on the first animal leaves the cursor
    // there, so Current still gives 1.
    QTest::newRow("two: forth and back") << 2 << QVector<Step>{First, Next, Next, Previous, Previous, Previous, Current}
                                         << QVector<int>{1, 2, -1, 2, 1, -1, 1};
    // Repeated Next past the end moves the cursor no further: one Previous still returns the last
    // animal, while Current fails there.
    QTest::newRow("next after the end keeps failing")
        << 2 << QVector<Step>{First, Next, Next, Next, Current, Previous} << QVector<int>{1, 2, -1, -1, -1, 2};
    QTest::newRow("one: previous on the first stays")
        << 1 << QVector<Step>{First, Previous, Current, Next, Previous} << QVector<int>{1, -1, 1, -1, 1};
    QTest::newRow("first again restarts")
        << 3 << QVector<Step>{First, Next, Next, First, Next} << QVector<int>{1, 2, 3, 1, 2};
}

void TestIDataSource::cursorWalks()
{
    QFETCH(int, count);
    QFETCH(QVector<Step>, steps);
    QFETCH(QVector<int>, visuals);
    ListSource source;
    for (int i = 1; i <= count; ++i)
        source.append(animal(0, 0, uint(i)));
    QVector<int> seen;
    for (Step step : steps) {
        // ok starts true, so a step that returns null but leaves ok untouched fails the comparison
        // below.
        bool ok = true;
        AnimalDataTevik* a = nullptr;
        switch (step) {
        case First:
            a = source.getFirstAnimal(&ok);
            break;
        case Next:
            a = source.getNextAnimal(&ok);
            break;
        case Current:
            a = source.getCurrentAnimal(&ok);
            break;
        case Previous:
            a = source.getPreviousAnimal(&ok);
            break;
        }
        // Every step must report through ok exactly whether it returned an animal.
        QCOMPARE(ok, a != nullptr);
        seen.push_back(a ? int(a->getVisualID()) : -1);
    }
    QCOMPARE(seen, visuals);
}

void TestIDataSource::unplacedCursorFails()
{
    ListSource source;
    source.append(animal(1, 0, 1));
    // ok is reset to true before each call, so each check proves that the call wrote false.
    bool ok = true;
    QVERIFY(!source.getNextAnimal(&ok));
    QVERIFY(!ok);
    ok = true;
    QVERIFY(!source.getCurrentAnimal(&ok));
    QVERIFY(!ok);
    ok = true;
    QVERIFY(!source.getPreviousAnimal(&ok));
    QVERIFY(!ok);
    // Only getFirstAnimal places the cursor; on the same source it succeeds.
    QVERIFY(source.getFirstAnimal(&ok));
}

void TestIDataSource::cursorFailsAfterClear()
{
    ListSource source;
    source.append(animal(1, 0, 1));
    source.append(animal(2, 0, 2));
    bool ok = false;
    source.getFirstAnimal(&ok);
    source.getNextAnimal(&ok);
    // The cursor sat on the second animal; clear must delete both and leave no position behind, so
    // no call, not even getFirstAnimal, finds anything.
    source.clear();
    QCOMPARE(source.size(), std::size_t(0));
    QVERIFY(!source.getCurrentAnimal(&ok) && !ok);
    QVERIFY(!source.getNextAnimal(&ok) && !ok);
    QVERIFY(!source.getPreviousAnimal(&ok) && !ok);
    QVERIFY(!source.getFirstAnimal(&ok) && !ok);
    // Reloaded after clear, a new walk starts cleanly.
    source.append(animal(3, 0, 3));
    QCOMPARE(source.getFirstAnimal(&ok)->getVisualID(), 3u);
    // The source holds one animal, so the walk ends after it.
    QVERIFY(!source.getNextAnimal(&ok));
}

void TestIDataSource::appendsDuringAWalkAreReached()
{
    ListSource source;
    source.append(animal(1, 0, 1));
    bool ok = false;
    QVector<uint> walked;
    uint nextVisual = 2;
    // Appending reallocates the vector many times over; the walk must go on over the new animals.
    for (AnimalDataTevik* a = source.getFirstAnimal(&ok); ok; a = source.getNextAnimal(&ok)) {
        walked.push_back(a->getVisualID());
        // Each visited animal adds one more until visual 100 exists: animal 1 adds 2, animal 99
        // adds 100, and animal 100 adds nothing, so the walk ends after exactly 100 animals.
        if (nextVisual <= 100) {
            bool added = false;
            source.addAnimal(&added, animal(nextVisual, 0, nextVisual));
            QVERIFY(added);
            ++nextVisual;
        }
    }
    QCOMPARE(walked.size(), 100);
    QCOMPARE(walked.back(), 100u);
}

void TestIDataSource::lookupsFindTheFirstAndKeepTheCursor()
{
    ListSource source;
    // Transponder 5 and national ID 100 each occur twice, so each lookup must return the earlier
    // of the two.
    source.append(animal(5, 100, 1));
    source.append(animal(5, 200, 2));
    source.append(animal(0, 100, 3));
    source.append(animal(0, 0, 4));
    bool ok = false;
    // The cursor is put on the second animal so that the last check shows no lookup moved it.
    source.getFirstAnimal(&ok);
    source.getNextAnimal(&ok);
    QCOMPARE(source.getAnimalByRfidID(&ok, 5)->getVisualID(), 1u);
    QVERIFY(ok);
    QCOMPARE(source.getAnimalByNaisId(&ok, 200)->getVisualID(), 2u);
    QCOMPARE(source.getAnimalByNaisId(&ok, 100)->getVisualID(), 1u);
    QCOMPARE(source.getAnimalByRfidID(&ok, 0)->getVisualID(), 3u); // 0 is looked up like any key
    // No animal has transponder 100, though one has national ID 100: each lookup compares its own
    // field only, and a miss returns null with ok false.
    QVERIFY(!source.getAnimalByRfidID(&ok, 100));
    QVERIFY(!ok);
    QVERIFY(!source.getAnimalByNaisId(&ok, 5));
    QVERIFY(!ok);
    QCOMPARE(source.getCurrentAnimal(&ok)->getVisualID(), 2u);
}

void TestIDataSource::addAnimalDuplicateRules_data()
{
    // The source holds (rfid 11, nais 21) and (rfid 0, nais 22).
    QTest::addColumn<quint64>("rfid");
    QTest::addColumn<quint64>("nais");
    QTest::addColumn<QString>("warning");
    QTest::newRow("same transponder, new national ID") << quint64(11) << quint64(99) << "Duplicate Transponder ID?  11";
    // With both IDs clashing, the transponder warning is the one printed.
    QTest::newRow("same transponder and national ID") << quint64(11) << quint64(21) << "Duplicate Transponder ID?  11";
    // A zero transponder is not a clash with the other zero transponder, so only the national ID
    // is reported.
    QTest::newRow("no transponder, same national ID") << quint64(0) << quint64(22) << "Duplicate NaisID?  22";
    // Transponder 12 is new, so the national-ID check decides.
    QTest::newRow("new transponder, same national ID") << quint64(12) << quint64(21) << "Duplicate NaisID?  21";
    // IDs are compared only within their own field, so a transponder equal to another animal's
    // national ID is no clash.
    QTest::newRow("transponder equals another's national ID") << quint64(21) << quint64(0) << QString();
    QTest::newRow("national ID equals another's transponder") << quint64(0) << quint64(11) << QString();
    QTest::newRow("both new") << quint64(13) << quint64(23) << QString();
    QTest::newRow("largest IDs") << quint64(18446744073709551615ull) << quint64(18446744073709551615ull) << QString();
}

void TestIDataSource::addAnimalDuplicateRules()
{
    QFETCH(quint64, rfid);
    QFETCH(quint64, nais);
    QFETCH(QString, warning);
    ListSource source;
    source.append(animal(11, 21, 1));
    source.append(animal(0, 22, 2));
    AnimalDataTevik* candidate = animal(rfid, nais, 3);
    // The refusal must print exactly this warning; QTest fails the test if it does not appear.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    // ok starts opposite to the expected result, so the comparison proves addAnimal wrote it.
    bool ok = !warning.isEmpty();
    source.addAnimal(&ok, candidate);
    QCOMPARE(ok, warning.isEmpty());
    // A refused animal is not appended, so the size stays at the two prefilled.
    QCOMPARE(source.size(), std::size_t(warning.isEmpty() ? 3 : 2));
    if (!ok)
        delete candidate; // refused: still the caller's
}

void TestIDataSource::animalsWithoutIdsAreAlwaysAdded()
{
    ListSource source;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Zero transponder and zero national ID are never duplicates, so all three otherwise
        // identical animals are accepted.
        source.addAnimal(&ok, animal(0, 0, uint(i)));
        QVERIFY(ok);
    }
    QCOMPARE(source.size(), std::size_t(3));
}

void TestIDataSource::nullAndHeldAnimalsAreRefused()
{
    ListSource source;
    bool ok = true;
    QTest::ignoreMessage(QtWarningMsg, "Refusing to add an animal that does not exist.");
    source.addAnimal(&ok, nullptr);
    QVERIFY(!ok);
    QCOMPARE(source.size(), std::size_t(0));

    // An animal without IDs passes the duplicate check; added twice it would be deleted twice.
    AnimalDataTevik* held = animal(0, 0, 1);
    source.addAnimal(&ok, held);
    QVERIFY(ok);
    QTest::ignoreMessage(QtWarningMsg, "Refusing to add an animal that the data source already holds.");
    // The same pointer again is refused with its own warning, and the source still holds one
    // animal.
    source.addAnimal(&ok, held);
    QVERIFY(!ok);
    QCOMPARE(source.size(), std::size_t(1));
}

void TestIDataSource::clearAndDestructionDeleteEachAnimalOnce()
{
    int destroyed = 0;
    {
        ListSource source;
        // Appended directly; from here the source deletes them.
        source.append(new CountedAnimal(1, 0, &destroyed));
        source.append(new CountedAnimal(2, 0, &destroyed));
        source.clear();
        QCOMPARE(destroyed, 2);
        // A second clear finds nothing left to delete.
        source.clear();
        QCOMPARE(destroyed, 2);
        bool ok = false;
        // An animal added after clear is deleted when the source leaves scope, bringing the count
        // to 3.
        source.addAnimal(&ok, new CountedAnimal(3, 0, &destroyed));
        QVERIFY(ok);
    }
    QCOMPARE(destroyed, 3);

    auto* heap = new ListSource();
    heap->append(new CountedAnimal(4, 0, &destroyed));
    IDataSource<AnimalDataTevik, RatingDataTevik>* base = heap;
    // Deleting through the base-class pointer must still delete the held animal.
    delete base;
    QCOMPARE(destroyed, 4);
}

void TestIDataSource::deregistrationsBelongToTheSource()
{
    ListSource source;
    // Fetched once and compared later: each call must hand back the same object, so changes made
    // through it stay with the source.
    Deregistrations* lists = source.getDeregistrations();
    QVERIFY(lists->registrations().empty() && lists->deregistrations().empty());
    lists->addRegistration(DeregistrationEntry(1, 2));
    QCOMPARE(source.getDeregistrations(), lists);
    QCOMPARE(source.getDeregistrations()->registrations().size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestIDataSource)
#include "tst_idatasource.moc"
