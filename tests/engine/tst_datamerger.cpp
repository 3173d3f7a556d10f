// The merge of a data source with the device's animal table. Each case puts animals with measurements on the
// device (the real herd store in a temporary animals directory) and animals with ratings into a test data source,
// merges once, and compares both sides afterwards: the device side as its animal files hold it.
#include "engine/datamerger.h"

#include "device/animalfile.h"
#include "device/quorveldatasource.h"
#include "engine/downstreamsynchronizationdirectionmanager.h"
#include "model/animaldataherde.h"
#include "model/animaldatatevik.h"
#include "support/animalstoredirectory.h"
#include "support/devicerecordbuilder.h"
#include "support/filesizelimit.h"
#include "support/testdatasource.h"
#include "support/testdirectionmanager.h"
#include "support/warningcapture.h"

#include <QDir>
#include <QFile>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <vector>

namespace {

using B = DeviceRecordBuilder;

// One device dataset or source rating as the tests compare them. The temperature defaults to 0 so
// that two-value initialisers such as {100, 1} leave it unset, and describeMeasurements prints it
// only when it is nonzero.
struct Measurement
{
    uint time;
    int weight;
    quint16 temperature = 0;
};

// The header fields a source may leave out; 0 and false stand for "none".
struct Details
{
    quint8 calvingEase = 0;
    quint16 breed = 0;
    // This field is 64 bits wide like the animal's own national ID, and putOnDevice copies it into
    // the header's naisIdMother unchanged.
    quint64 naisIdMother = 0;
    quint8 lactationNumber = 0;
    uint dateOfLastCalving = 0;
    quint8 reasonOfLeaving = 0;
    bool dry = false;
};

// One animal of either side. The device side also uses the pending notice; a source animal may come from the
// registry instead of an import file.
struct AnimalSpec
{
    // The members are filled by position in the test rows: {1, 1001, 2001, {...}} is visual ID 1,
    // national ID 1001, transponder 2001 and the measurements. The trailing members pending,
    // destination, details and fromRegistry keep their defaults unless named or listed.
    uint visualId;
    // 0 means no national ID. describe then drops the " n" part, and the rows expect matching to
    // fall back to the transponder.
    quint64 nais;
    quint64 rfid;
    std::vector<Measurement> measurements;
    // This value becomes the isRegistrationNoticePending flag bit on the device header, or the
    // matching setter on a source animal.
    bool pending = false;
    quint8 destination = 0;
    Details details = {};
    // Only AnimalDataHerde uses this value, through its setOrigin overload. The AnimalDataTevik
    // overload ignores it, so it has no effect in feeder rows.
    bool fromRegistry = false;
};
using Herd = std::vector<AnimalSpec>;
using Entries = std::vector<DeregistrationEntry>;

// These are the replies the TestDirectionManager gives during one merge. There is one value for
// every source-only animal and a default for device-only animals, which the visual-ID map can
// override animal by animal.
struct Answers
{
    int sourceOnly;
    int deviceOnly;
    // Keyed by visual ID. In the "device-only animals kept, deleted and created" row, {2, 2}
    // leaves animal 2 on neither side and {3, 1} leaves animal 3 on both, while animal 1 keeps the
    // default 0 and stays only on the device.
    std::map<uint, int> deviceOnlyByVisualId;
};

// With the defaults, the rows show source-only animals created on the device (2) and device-only
// animals kept (0). answers(0) and answers(1) both leave a source-only animal off the device.
Answers answers(int sourceOnly = 2, int deviceOnly = 0, std::map<uint, int> byVisualId = {})
{
    return Answers{sourceOnly, deviceOnly, byVisualId};
}

// The warnings of the merge and of the data source's refusals.
class MergeWarnings : public WarningCapture
{
public:
    // The two category names are handed to WarningCapture. Each test then compares its warnings
    // list with the expected texts, in order and in full.
    MergeWarnings() : WarningCapture({"tevnet.qvSynchronizer.app.datamerger", "tevnet.qvSynchronizer.app.idatasource"})
    {
    }
};

// "time:weight", with "/temperature" when there is one.
QString describeMeasurements(const std::vector<Measurement>& measurements)
{
    // For example, {100, 1} and {200, 40000, 3850} give "[100:1 200:40000/3850]". An empty vector
    // gives "[]", which the rows use for animals without measurements.
    QStringList parts;
    for (const Measurement& m : measurements) {
        QString part = QStringLiteral("%1:%2").arg(m.time).arg(m.weight);
        if (m.temperature != 0)
            part += QStringLiteral("/%1").arg(m.temperature);
        parts << part;
    }
    return QStringLiteral("[") + parts.join(QLatin1Char(' ')) + QStringLiteral("]");
}

// The destination and the details that are set: d destination, e calving ease, b breed, m mother's national ID,
// l lactation number, c date of last calving, x reason of leaving, and dry.
QString describeDetails(quint8 destination, const Details& d)
{
    QString text;
    // Each value is widened to quint64 so that fields of every width fit in one array. The array
    // order fixes the order of the letters in the text.
    const std::pair<const char*, quint64> fields[] = {
        {"d", destination},       {"e", d.calvingEase},       {"b", d.breed},          {"m", d.naisIdMother},
        {"l", d.lactationNumber}, {"c", d.dateOfLastCalving}, {"x", d.reasonOfLeaving}};
    for (const auto& field : fields) {
        // A zero field is treated as unset and skipped. With destination 3 and calving ease 2 the
        // result is " d3 e2", and with nothing set it is the empty string.
        if (field.second != 0)
            text += QStringLiteral(" %1%2").arg(QLatin1String(field.first)).arg(field.second);
    }
    if (d.dry)
        text += QStringLiteral(" dry");
    return text;
}

// This builds the one-line form that both sides are compared in. Visual ID 1, national ID 1001, no
// transponder and pending gives "v1 n1001 pending", then the details, a space and the measurement
// list. Zero IDs are left out, so "v1 r2001 [...]" means a source animal without a national ID.
QString describe(uint visualId, quint64 nais, quint64 rfid, bool pending, const std::vector<Measurement>& measurements,
                 quint8 destination = 0, const Details& details = {})
{
    QString text = QStringLiteral("v%1").arg(visualId);
    if (nais != 0)
        text += QStringLiteral(" n%1").arg(nais);
    if (rfid != 0)
        text += QStringLiteral(" r%1").arg(rfid);
    if (pending)
        text += QStringLiteral(" pending");
    return text + describeDetails(destination, details) + QLatin1Char(' ') + describeMeasurements(measurements);
}

// Reads the details from a raw device header; dry is the isDry bit of flags. The destination of
// the calf is not part of Details, so describeDevice passes it separately.
Details detailsOf(const animalHeader_t& header)
{
    Details d;
    d.calvingEase = header.calvingEase;
    d.breed = header.breed;
    d.naisIdMother = header.naisIdMother;
    d.lactationNumber = header.lactationNumber;
    d.dateOfLastCalving = header.dateOfLastCalving;
    d.reasonOfLeaving = header.reasonOfLeaving;
    d.dry = header.flags & AnimalHeader::flagMask(AnimalHeader::isDry);
    return d;
}

// Works for either source animal class through their common getters. Each value is narrowed to the
// width Details uses, so the source and device descriptions format alike.
template <class A> Details detailsOf(const A& animal)
{
    Details d;
    d.calvingEase = quint8(animal.getCalvingEase());
    d.breed = quint16(animal.getBreed());
    d.naisIdMother = animal.getNaisIdMother();
    d.lactationNumber = animal.getLactationNumber();
    d.dateOfLastCalving = animal.getDateOfLastCalving();
    d.reasonOfLeaving = quint8(animal.getReasonOfLeaving());
    d.dry = animal.getIsDry();
    return d;
}

// Every field is written, zeros included, so a source animal holds exactly what the spec says and
// nothing is left to the class's own defaults.
template <class A> void setDetails(A* animal, const AnimalSpec& spec)
{
    animal->setDestinationOfCalf(spec.destination);
    animal->setCalvingEase(spec.details.calvingEase);
    animal->setBreed(spec.details.breed);
    animal->setNaisIdMother(spec.details.naisIdMother);
    animal->setLactationNumber(spec.details.lactationNumber);
    animal->setDateOfLastCalving(spec.details.dateOfLastCalving);
    animal->setReasonOfLeaving(spec.details.reasonOfLeaving);
    animal->setIsDry(spec.details.dry);
}

// Only the Herde animal has an origin. The spec's fromRegistry chooses between registry and import
// file, and the rows show that this choice decides whether the device animal's pending notice and
// dry flag survive the merge.
void setOrigin(AnimalDataHerde* animal, const AnimalSpec& spec)
{
    animal->setOrigin(spec.fromRegistry ? AnimalDataHerde::Registry : AnimalDataHerde::ImportFile);
}

void setOrigin(AnimalDataTevik*, const AnimalSpec&)
{
}

// The device animals in table order, each as its file holds it.
QStringList describeDevice(QuorvelDataSource& device)
{
    // The device is read back from the files on disk, not from the records in memory, so the tests
    // see what the merge actually stored.
    QStringList herd;
    bool ok = false;
    // The walk uses firstAnimal and nextAnimal in table order and stops when ok turns false. An
    // empty table yields an empty list.
    for (AnimalHeader* record = device.firstAnimal(&ok); ok; record = device.nextAnimal(&ok)) {
        const uint id = record->getUINT32Value(AnimalHeader::internalId);
        QFile file(QDir(animalsDirectory).filePath(QStringLiteral("%1.bin").arg(id)));
        // A missing file or unreadable header adds a marker line instead of stopping. The list
        // keeps one line per animal and the comparison shows which one went wrong.
        if (!file.open(QIODevice::ReadOnly)) {
            herd << QStringLiteral("file %1 missing").arg(id);
            continue;
        }
        const QByteArray bytes = file.readAll();
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        animalHeader_t header = B::emptyHeader();
        uint8_t revision = 0;
        uint16_t headerLength = 0;
        if (AnimalFile::parseHeader(data, bytes.size(), &header, &revision, &headerLength) != AnimalFile::HeaderRead) {
            herd << QStringLiteral("file %1 has no header").arg(id);
            continue;
        }
        std::vector<dataset_t*> chain;
        // The chain starts right after the header length that parseHeader reported, and it spans
        // the rest of the file in slot-sized steps.
        AnimalFile::parseChain(data + headerLength, uint32_t(bytes.size() - headerLength), AnimalFile::slotBytes,
                               chain);
        std::vector<Measurement> measurements;
        for (dataset_t* d : chain) {
            measurements.push_back({d->timestamp, d->bodyWeight, d->temperature});
            // The parsed datasets are heap objects handed over to this loop, so each one is
            // deleted once its values are copied.
            delete d;
        }
        // Pending is read from the header's flag bit, the same bit putOnDevice sets.
        herd << describe(header.visualId, header.naisId, header.rfidID,
                         header.flags & AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending), measurements,
                         header.destinationOfCalf, detailsOf(header));
    }
    return herd;
}

// The source animals are described in the order the source holds them. Ratings are walked with
// getFirstRating and getNextRating the same way the device walk uses its ok flag.
template <class A, class R> QStringList describeSource(const TestDataSource<A, R>& source)
{
    QStringList herd;
    for (A* animal : source.animals()) {
        std::vector<Measurement> ratings;
        bool ok = false;
        for (R* rating = animal->getFirstRating(&ok); ok; rating = animal->getNextRating(&ok))
            ratings.push_back({rating->getTimestamp(), rating->getWeight(), quint16(rating->getTemperature())});
        herd << describe(animal->getVisualID(), animal->getNaisId(), animal->getRfidID(),
                         animal->getIsRegistrationNoticePending(), ratings, quint8(animal->getDestinationOfCalf()),
                         detailsOf(*animal));
    }
    return herd;
}

// Folds the found flag into the pointer, so callers test a single value for null.
AnimalHeader* deviceRecord(QuorvelDataSource& device, uint id)
{
    bool found = false;
    AnimalHeader* record = device.findAnimalByInternalId(&found, int(id));
    return found ? record : nullptr;
}

// Adds the animals to the device in order, so that the n-th gets internal id n. False when one is refused.
bool putOnDevice(QuorvelDataSource& device, const Herd& herd)
{
    for (const AnimalSpec& spec : herd) {
        // Each header starts empty. Only the IDs, the destination, the details and the two flag
        // bits come from the spec.
        animalHeader_t header = B::emptyHeader();
        header.visualId = spec.visualId;
        header.naisId = spec.nais;
        header.rfidID = spec.rfid;
        header.destinationOfCalf = spec.destination;
        header.calvingEase = spec.details.calvingEase;
        header.breed = spec.details.breed;
        header.naisIdMother = spec.details.naisIdMother;
        header.lactationNumber = spec.details.lactationNumber;
        header.dateOfLastCalving = spec.details.dateOfLastCalving;
        header.reasonOfLeaving = spec.details.reasonOfLeaving;
        if (spec.pending)
            header.flags |= AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending);
        if (spec.details.dry)
            header.flags |= AnimalHeader::flagMask(AnimalHeader::isDry);
        // A positive return is the new internal id. The record is then looked up again, because
        // the merge later works with the stored table entry.
        const int id = device.addAnimal(header);
        AnimalHeader* record = id > 0 ? deviceRecord(device, uint(id)) : nullptr;
        if (record == nullptr)
            return false;
        // Animals without measurements get no dataset write, and their file holds only what
        // addAnimal stored.
        if (spec.measurements.empty())
            continue;
        // Any existing datasets are loaded first, so the new ones are added to the list and the
        // whole list is stored.
        record->readDataSetsToMemory();
        for (const Measurement& m : spec.measurements)
            record->addNewDataset(B::measurement(m.time, m.temperature, m.weight), false, false);
        // Any result other than Ok ends the setup with false.
        if (record->updateStoredMeasurements(true) != FileResult::Ok)
            return false;
        // As after the device read: the measurements wait in the file until someone needs them.
        record->purgeDatasetsInMemory();
    }
    return true;
}

// Fills a source with animals in spec order. Each measurement becomes one rating with its
// timestamp, weight and temperature, added in the given order.
template <class A, class R> void putIntoSource(TestDataSource<A, R>& source, const Herd& herd)
{
    for (const AnimalSpec& spec : herd) {
        A* animal = source.add(new A());
        animal->setVisualID(spec.visualId);
        animal->setNaisId(spec.nais);
        animal->setRfidID(spec.rfid);
        animal->setIsRegistrationNoticePending(spec.pending);
        setDetails(animal, spec);
        setOrigin(animal, spec);
        for (const Measurement& m : spec.measurements) {
            R* rating = new R();
            rating->setTimestamp(m.time);
            rating->setWeight(m.weight);
            rating->setTemperature(m.temperature);
            animal->addRating(rating);
        }
    }
}

// Sets up the direction manager with the row's answers and builds a merger over the device and the
// source. The merge's boolean result is returned unchanged. Every call in this file passes false
// for updateUpstream.
template <class A, class R>
bool runMerge(QuorvelDataSource& device, TestDataSource<A, R>& source, const Answers& answers, bool updateUpstream)
{
    TestDirectionManager<A> manager;
    manager.sourceOnly = answers.sourceOnly;
    manager.deviceOnly = answers.deviceOnly;
    manager.deviceOnlyByVisualId = answers.deviceOnlyByVisualId;
    const DataMerger<TestDataSource<A, R>, A, R> merger(&device, &source);
    return merger.merge(updateUpstream, &manager);
}

// A fresh working directory with the device session's herd store over it, the session's traces inside it.
struct DeviceBench
{
    // Member order matters. The store directory exists first, the old working directory is saved
    // next, the process then enters the store, and only after that is the device constructed
    // inside it.
    AnimalStoreDirectory store;
    QString previousCurrent = QDir::currentPath();
    // This is false when the store could not be made or entered. Every test checks it before using
    // the device.
    bool entered = store.isValid() && QDir::setCurrent(store.path());
    QuorvelDataSource device;

    // Restores the working directory that was current before the bench, so later tests start where
    // they expect.
    ~DeviceBench() { QDir::setCurrent(previousCurrent); }
    // The path is relative to the working directory, so it names the bench's copy of the animal
    // file.
    QString filePath(uint id) const { return QDir(animalsDirectory).filePath(QStringLiteral("%1.bin").arg(id)); }
};

// Produces measurements one minute apart with weights counting from 1. weighings(1000, 3) gives
// 1000:1, 1060:2 and 1120:3.
std::vector<Measurement> weighings(uint first, int count)
{
    std::vector<Measurement> measurements;
    for (int i = 0; i < count; ++i)
        measurements.push_back({first + uint(i) * 60, i + 1});
    return measurements;
}

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the helper types through the data
// tables.
Q_DECLARE_METATYPE(Herd)
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Answers)

class TestDataMerger : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills the table for the slot of the same name, which QtTest then runs once
    // per row.
    void merge_data();
    void merge();
    void registrationLists_data();
    void registrationLists();
    void deviceTableFull();
    void datasetLimit();
    void temperatureClassOfAnimalType();
    void unreadableMeasurementsAreLeftAlone();
    void failedStoresFailTheMerge_data();
    void failedStoresFailTheMerge();
    void downstreamManager_data();
    void downstreamManager();
    void germanWarnings();
};

void TestDataMerger::merge_data()
{
    // When true, the row uses the feeder source classes AnimalDataTevik and RatingDataTevik; when
    // false, it uses AnimalDataHerde and RatingData.
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<Herd>("deviceBefore");
    QTest::addColumn<Herd>("sourceBefore");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("deviceAfter");
    QTest::addColumn<QStringList>("sourceAfter");
    QTest::addColumn<QStringList>("warnings");

    // The device holds 100 and 200 and the source holds 150 and 200. The two 200s pair and the
    // source's weight 9 replaces 2, while 100 and 150 each go to the side lacking them, so both
    // end as "[100:1 150:5 200:9]".
    QTest::newRow("match by national ID, interleaved and equal timestamps")
        << false << Herd{{1, 1001, 0, {{100, 1}, {200, 2}}}} << Herd{{1, 1001, 0, {{150, 5}, {200, 9}}}} << answers()
        << true << QStringList{"v1 n1001 [100:1 150:5 200:9]"} << QStringList{"v1 n1001 [100:1 150:5 200:9]"}
        << QStringList{};
    // The source has no national ID but the transponder matches. The source still has no national
    // ID afterwards, but it now holds the device's measurement 100:1.
    QTest::newRow("match by transponder when the source has no national ID")
        << false << Herd{{1, 1001, 2001, {{100, 1}}}} << Herd{{1, 0, 2001, {{300, 3}}}} << answers() << true
        << QStringList{"v1 n1001 r2001 [100:1 300:3]"} << QStringList{"v1 r2001 [100:1 300:3]"} << QStringList{};
    // Collars move from calf to calf: the source's animal wears the transponder now, the other device animal gives
    // it up and keeps its measurements.
    QTest::newRow("a national-ID match that carries another animal's transponder")
        << false << Herd{{1, 0, 2001, {{100, 1}}}, {2, 1002, 0, {{100, 2}}}} << Herd{{2, 1002, 2001, {}}} << answers()
        << true << QStringList{"v1 [100:1]", "v2 n1002 r2001 [100:2]"} << QStringList{"v2 n1002 r2001 [100:2]"}
        << QStringList{"Transponder 2001 moves from Quorvel animal 1 (national ID 0) to animal 2 (national ID 1002); "
                       "the Quorvel animal keeps everything else."};
    // Same as the previous case with a feeder source. The giving animal keeps its national ID
    // 1001, which the warning text then names.
    QTest::newRow("feeder: a national-ID match that carries another animal's transponder")
        << true << Herd{{1, 1001, 2001, {{100, 1}}}, {2, 1002, 0, {}}} << Herd{{2, 1002, 2001, {}}} << answers() << true
        << QStringList{"v1 n1001 [100:1]", "v2 n1002 r2001 []"} << QStringList{"v2 n1002 r2001 []"}
        << QStringList{
               "Transponder 2001 moves from Quorvel animal 1 (national ID 1001) to animal 2 (national ID 1002); "
               "the Quorvel animal keeps everything else."};
    // The transponder matches but the national IDs differ, so the device gains animal 55 and
    // animal 11 loses only the transponder.
    QTest::newRow("a reused transponder with two national IDs: two animals")
        << false << Herd{{11, 1011, 2001, {{100, 1}}}} << Herd{{55, 1055, 2001, {{200, 5}}}} << answers() << true
        << QStringList{"v11 n1011 [100:1]", "v55 n1055 r2001 [200:5]"} << QStringList{"v55 n1055 r2001 [200:5]"}
        << QStringList{"Transponder 2001 moves from Quorvel animal 11 (national ID 1011) to animal 55 (national ID "
                       "1055); the Quorvel animal keeps everything else."};
    // One source rating at 100 pairs with the first device dataset at 100 and gives it weight 9.
    // The second dataset at 100 has no partner, stays, and goes to the source.
    QTest::newRow("equal timestamps pair one to one: second dataset stays")
        << false << Herd{{1, 1001, 0, {{100, 1}, {100, 2}}}} << Herd{{1, 1001, 0, {{100, 9}}}} << answers() << true
        << QStringList{"v1 n1001 [100:9 100:2]"} << QStringList{"v1 n1001 [100:9 100:2]"} << QStringList{};
    // Both source ratings at 100 end on the device as the two datasets 100:8 and 100:9, and the
    // source keeps its two ratings unchanged.
    QTest::newRow("two ratings on one dataset: nothing new")
        << false << Herd{{1, 1001, 0, {{100, 1}}}} << Herd{{1, 1001, 0, {{100, 8}, {100, 9}}}} << answers() << true
        << QStringList{"v1 n1001 [100:8 100:9]"} << QStringList{"v1 n1001 [100:8 100:9]"} << QStringList{};
    // An animal without ratings still matches by national ID, and the source receives both device
    // datasets.
    QTest::newRow("animal without ratings takes every dataset")
        << false << Herd{{1, 1001, 0, {{100, 1}, {200, 2}}}} << Herd{{1, 1001, 0, {}}} << answers() << true
        << QStringList{"v1 n1001 [100:1 200:2]"} << QStringList{"v1 n1001 [100:1 200:2]"} << QStringList{};
    // Only the device animal exists, and the default device-only answer 0 keeps it on the device
    // without copying it to the source.
    QTest::newRow("empty source: the device keeps everything")
        << false << Herd{{1, 1001, 0, {{100, 1}}}} << Herd{} << answers() << true << QStringList{"v1 n1001 [100:1]"}
        << QStringList{} << QStringList{};
    // With the default source-only answer the animal appears on the device with its transponder
    // and both measurements.
    QTest::newRow("source-only animal created on the device")
        << false << Herd{} << Herd{{7, 1007, 2007, {{100, 1}, {200, 2}}}} << answers() << true
        << QStringList{"v7 n1007 r2007 [100:1 200:2]"} << QStringList{"v7 n1007 r2007 [100:1 200:2]"} << QStringList{};
    // Answer 0 leaves the source-only animal where it is, on the source alone.
    QTest::newRow("source-only animal, answer none")
        << false << Herd{} << Herd{{7, 1007, 0, {{100, 1}}}} << answers(0) << true << QStringList{}
        << QStringList{"v7 n1007 [100:1]"} << QStringList{};
    // Answer 1 gives the same end state as answer 0 for a source-only animal in this setup.
    QTest::newRow("source-only animal, answer upstream")
        << false << Herd{} << Herd{{7, 1007, 0, {{100, 1}}}} << answers(1) << true << QStringList{}
        << QStringList{"v7 n1007 [100:1]"} << QStringList{};
    // The device record is created from visual ID 7 but has no ID the merger can find it by. The
    // ratings never reach it, the merge returns false, and the load warning appears.
    QTest::newRow("source animal without IDs is created but never found again")
        << false << Herd{} << Herd{{7, 0, 0, {{100, 1}}}} << answers() << false << QStringList{"v7 []"}
        << QStringList{"v7 [100:1]"} << QStringList{"Could not load newly created Quorvel header:  7"};
    // The device already holds visual ID 7, so adding fails with code -1 and the following load
    // fails too, which gives two warnings.
    QTest::newRow("source animal without IDs whose visual ID the device has")
        << false << Herd{{7, 0, 0, {}}} << Herd{{7, 0, 0, {{100, 1}}}} << answers() << false << QStringList{"v7 []"}
        << QStringList{"v7 [100:1]"}
        << QStringList{"Could not add newly created Quorvel header:  7 ; Code:  -1",
                       "Could not load newly created Quorvel header:  7"};
    // A feeder source, so the animal created upstream is a Tevik animal. Animal 1 follows the
    // default 0 and animals 2 and 3 follow their overrides.
    QTest::newRow("device-only animals kept, deleted and created in the source")
        << true << Herd{{1, 1001, 0, {{100, 1}}}, {2, 1002, 0, {{100, 2}}}, {3, 1003, 0, {{100, 3}, {200, 4}}}}
        << Herd{} << answers(2, 0, {{2, 2}, {3, 1}}) << true
        << QStringList{"v1 n1001 [100:1]", "v3 n1003 [100:3 200:4]"} << QStringList{"v3 n1003 [100:3 200:4]"}
        << QStringList{};
    // The first source animal matches by national ID and the second by transponder. The second
    // match is refused, the merge fails, and animal 5's rating 300:3 stays off the device.
    QTest::newRow("a device animal matched twice keeps the first match's measurements")
        << false << Herd{{1, 1001, 2001, {{100, 1}}}} << Herd{{1, 1001, 0, {{200, 2}}}, {5, 0, 2001, {{300, 3}}}}
        << answers() << false << QStringList{"v1 n1001 r2001 [100:1 200:2]"}
        << QStringList{"v1 n1001 [100:1 200:2]", "v5 r2001 [300:3]"}
        << QStringList{"Quorvel animal matched by a second animal of the data source:  1 ; second animal:  5"};
    // The source's animal carries animal 4's transponder under another national ID and stays in the source, so
    // the source refuses animal 4: animal 2 is created before, animal 3's deletion collected before still runs,
    // and the animals after the refusal are not looked at.
    QTest::newRow("the source refuses a device-only animal: the walk ends there")
        << true << Herd{{1, 1001, 0, {}},    {2, 1002, 0, {}}, {3, 1003, 0, {}},
                        {4, 1004, 2004, {}}, {5, 1005, 0, {}}, {6, 1006, 0, {}}}
        << Herd{{9, 1009, 2004, {}}} << answers(0, 0, {{2, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 2}}) << false
        << QStringList{"v1 n1001 []", "v2 n1002 []", "v4 n1004 r2004 []", "v5 n1005 []", "v6 n1006 []"}
        << QStringList{"v9 n1009 r2004 []", "v2 n1002 []"} << QStringList{"Duplicate Transponder ID?  2004"};
    // The source values win at 200 (7 replaces 2), 250 is added to the device, and 100 goes to the
    // source. The device keeps transponder 2001 although the source animal has none.
    QTest::newRow("feeder source: device datasets become ratings, source values win")
        << true << Herd{{1, 1001, 2001, {{100, 1}, {200, 2}}}} << Herd{{1, 1001, 0, {{200, 7}, {250, 8}}}} << answers()
        << true << QStringList{"v1 n1001 r2001 [100:1 200:7 250:8]"} << QStringList{"v1 n1001 [100:1 200:7 250:8]"}
        << QStringList{};
    // Field by field: the feeder's temperature replaces the device's, the device's weight stays where the feeder
    // has none. The feeder's own rating is not changed, and only the dataset it lacks goes upstream.
    QTest::newRow("a feeder rating without weight at the time of a device measurement with one")
        << true << Herd{{1, 1001, 2001, {{100, 40000, 3850}, {200, 41000}}}} << Herd{{1, 1001, 0, {{100, 0, 3900}}}}
        << answers() << true << QStringList{"v1 n1001 r2001 [100:40000/3900 200:41000]"}
        << QStringList{"v1 n1001 [100:0/3900 200:41000]"} << QStringList{};

    // A device animal with a pending birth notice and calving data; the file and the registry know neither.
    AnimalSpec calved{1, 1001, 0, {}, true, 3, Details{2, 7, 5001, 2, 5000, 4, true}};
    // Same IDs as calved but nothing else set. The origin is the import file, because fromRegistry
    // stays false.
    AnimalSpec fromFile{1, 1001, 0, {}};
    AnimalSpec fromRegistry{1, 1001, 0, {}};
    // Only the origin differs from fromFile, so comparing the last two rows isolates what the
    // origin decides.
    fromRegistry.fromRegistry = true;
    // The file decides whether the animal is dry (it has no drying date); the notice stays for csv-geburt.
    QTest::newRow("an import file without pending or calving fields over a device animal that has them")
        << false << Herd{calved} << Herd{fromFile} << answers() << true
        << QStringList{"v1 n1001 pending d3 e2 b7 m5001 l2 c5000 x4 []"} << QStringList{"v1 n1001 []"} << QStringList{};
    // The registry holds the animal, so its notice is done; whether it is dry the registry does not say.
    QTest::newRow("a registry row without calving fields over a device animal that has them")
        << false << Herd{calved} << Herd{fromRegistry} << answers() << true
        << QStringList{"v1 n1001 d3 e2 b7 m5001 l2 c5000 x4 dry []"} << QStringList{"v1 n1001 []"} << QStringList{};
}

void TestDataMerger::merge()
{
    QFETCH(bool, feeder);
    QFETCH(Herd, deviceBefore);
    QFETCH(Herd, sourceBefore);
    QFETCH(Answers, answers);
    QFETCH(bool, result);
    QFETCH(QStringList, deviceAfter);
    QFETCH(QStringList, sourceAfter);
    QFETCH(QStringList, warnings);

    // Each row gets its own bench, so internal ids start at 1 and no files are left over from
    // earlier rows.
    DeviceBench bench;
    QVERIFY(bench.entered);
    QVERIFY(putOnDevice(bench.device, deviceBefore));
    MergeWarnings capture;
    // The two source types are separate template instances, so each branch builds, merges and
    // describes its own source before the source goes out of scope.
    if (feeder) {
        TestDataSource<AnimalDataTevik, RatingDataTevik> source;
        putIntoSource(source, sourceBefore);
        QCOMPARE(runMerge(bench.device, source, answers, false), result);
        QCOMPARE(describeSource(source), sourceAfter);
    } else {
        TestDataSource<AnimalDataHerde, RatingData> source;
        putIntoSource(source, sourceBefore);
        QCOMPARE(runMerge(bench.device, source, answers, false), result);
        QCOMPARE(describeSource(source), sourceAfter);
    }
    // The device is checked after either branch, from its files, so both source kinds share one
    // expectation format.
    QCOMPARE(describeDevice(bench.device), deviceAfter);
    QCOMPARE(capture.warnings, warnings);
}

void TestDataMerger::registrationLists_data()
{
    QTest::addColumn<Herd>("deviceBefore");
    QTest::addColumn<Entries>("registrations");
    QTest::addColumn<Entries>("deregistrations");
    QTest::addColumn<QStringList>("deviceAfter");
    QTest::addColumn<QStringList>("warnings");

    // Internal ids follow the order of the device herd: 1, 2, 3, ...
    const Herd calves{{1, 1001, 0, {}, true, 6}, {2, 1002, 0, {}, true, 5}, {3, 1003, 0, {}, false, 0}};
    // The entries are {internal id, national ID}. Calf 1 (destination 6) is gone afterwards, calf
    // 2 (destination 5) stays without its notice, and calf 3, not pending, is unchanged.
    QTest::newRow("registration deletes a calf that left, clears the notice of one that stays")
        << calves << Entries{{1, 0}, {2, 0}, {3, 0}} << Entries{} << QStringList{"v2 n1002 d5 []", "v3 n1003 []"}
        << QStringList{};
    // Neither entry finds an animal, so each logs one warning with both IDs and leaves the herd
    // unchanged.
    QTest::newRow("registration without IDs and one for an unknown animal")
        << calves << Entries{{0, 0}, {9, 1009}} << Entries{}
        << QStringList{"v1 n1001 pending d6 []", "v2 n1002 pending d5 []", "v3 n1003 []"}
        << QStringList{"Could not mark animal as registered (internalId:  0 ; naisId:  0 )!",
                       "Could not mark animal as registered (internalId:  9 ; naisId:  1009 )!"};
    QTest::newRow("registration found by national ID when the internal id is unknown")
        << calves << Entries{{9, 1002}} << Entries{}
        << QStringList{"v1 n1001 pending d6 []", "v2 n1002 d5 []", "v3 n1003 []"} << QStringList{};
    // Internal ids are given anew (json-import numbers from 1): the national ID decides which animal is meant.
    QTest::newRow("registrations with stale internal ids act on the animal their national ID names")
        << calves << Entries{{3, 1099}, {1, 1002}} << Entries{}
        << QStringList{"v1 n1001 pending d6 []", "v2 n1002 d5 []", "v3 n1003 []"}
        << QStringList{"Could not mark animal as registered (internalId:  3 ; naisId:  1099 )!"};
    // {1, 0} finds by internal id, {0, 1002} by national ID, and {3, 1003} by both, so the device
    // ends empty without warnings.
    QTest::newRow("deregistrations by id, by national ID, by both")
        << calves << Entries{} << Entries{{1, 0}, {0, 1002}, {3, 1003}} << QStringList{} << QStringList{};
    // Internal id 3 and national ID 1002 name different animals, and {0, 0} names none. Nothing is
    // deleted and nothing is logged.
    QTest::newRow("deregistration whose IDs belong to different animals deletes nothing")
        << calves << Entries{} << Entries{{3, 1002}, {0, 0}}
        << QStringList{"v1 n1001 pending d6 []", "v2 n1002 pending d5 []", "v3 n1003 []"} << QStringList{};
    // The first registration deletes calf 1. The repeated entry then warns, while the later
    // deregistration of the same animal finds nothing and logs nothing.
    QTest::newRow("an animal deleted by a registration is not found by a later entry")
        << calves << Entries{{1, 0}, {1, 0}} << Entries{{1, 1001}}
        << QStringList{"v2 n1002 pending d5 []", "v3 n1003 []"}
        << QStringList{"Could not mark animal as registered (internalId:  1 ; naisId:  0 )!"};
}

void TestDataMerger::registrationLists()
{
    QFETCH(Herd, deviceBefore);
    QFETCH(Entries, registrations);
    QFETCH(Entries, deregistrations);
    QFETCH(QStringList, deviceAfter);
    QFETCH(QStringList, warnings);

    DeviceBench bench;
    QVERIFY(bench.entered);
    QVERIFY(putOnDevice(bench.device, deviceBefore));
    TestDataSource<AnimalDataHerde, RatingData> source;
    // Registrations and deregistrations go into the source's own lists, which the merge then
    // applies to the device.
    for (const DeregistrationEntry& entry : registrations)
        source.getDeregistrations()->addRegistration(entry);
    for (const DeregistrationEntry& entry : deregistrations)
        source.getDeregistrations()->addDeregistration(entry);
    MergeWarnings capture;
    // Phase 3 alone: an empty source and a manager that keeps every device-only animal.
    QVERIFY(runMerge(bench.device, source, answers(), false));
    QCOMPARE(describeDevice(bench.device), deviceAfter);
    QCOMPARE(capture.warnings, warnings);
}

// A full device table refuses a new animal (-2): the merge fails but goes on with the next source animal.
void TestDataMerger::deviceTableFull()
{
    // Fills the table to maxNumberOfAnimals, giving animal i visual ID i and national ID 100000 +
    // i.
    DeviceBench bench;
    QVERIFY(bench.entered);
    Herd full;
    for (uint i = 1; i <= uint(Animals::maxNumberOfAnimals); ++i)
        full.push_back({i, 100000 + i, 0, {}});
    // Only the last device animal has a measurement, so its merged list shows whether the match
    // still ran after the refusal.
    full.back().measurements = {{100, 1}};
    QVERIFY(putOnDevice(bench.device, full));
    TestDataSource<AnimalDataHerde, RatingData> source;
    // Animal 5000 matches nothing and must be created, so it is refused. Animal 2000's national ID
    // 102000 matches the last device animal only when the table holds 2000, which the expected
    // last line assumes.
    putIntoSource(source, Herd{{5000, 5000, 0, {{100, 5}}}, {2000, 102000, 0, {{200, 2}}}});

    MergeWarnings capture;
    QVERIFY(!runMerge(bench.device, source, answers(), false));
    QCOMPARE(capture.warnings, QStringList({"Could not add newly created Quorvel header:  5000 ; Code:  -2",
                                            "Could not load newly created Quorvel header:  5000"}));
    // The refused add leaves the animal count at the table's capacity.
    QCOMPARE(int(bench.device.numberOfAnimals()), Animals::maxNumberOfAnimals);
    QCOMPARE(describeDevice(bench.device).last(), QStringLiteral("v2000 n102000 [100:1 200:2]"));
}

// 582 slots: the ratings beyond them fail the merge instead of being dropped quietly.
void TestDataMerger::datasetLimit()
{
    // The device animal starts without measurements, so every one of the 600 ratings needs a new
    // slot.
    DeviceBench bench;
    QVERIFY(bench.entered);
    QVERIFY(putOnDevice(bench.device, Herd{{1, 1001, 0, {}}}));
    TestDataSource<AnimalDataHerde, RatingData> source;
    putIntoSource(source, Herd{{1, 1001, 0, weighings(1000, 600)}});

    MergeWarnings capture;
    QVERIFY(!runMerge(bench.device, source, answers(), false));
    QStringList refusals;
    // One refusal is expected for each rating past the limit, which is 18 warnings if the limit is
    // 582.
    for (int i = AnimalHeader::maxNumberOfDatasets; i < 600; ++i)
        refusals << QStringLiteral("Could not add rating to quoral animal: -2");
    QCOMPARE(capture.warnings, refusals);
    std::vector<Measurement> first582 = weighings(1000, AnimalHeader::maxNumberOfDatasets);
    QCOMPARE(describeDevice(bench.device), QStringList{describe(1, 1001, 0, false, first582)});
    // The source keeps all 600 ratings, so only the device side is cut off.
    QCOMPARE(describeSource(source), QStringList{describe(1, 1001, 0, false, weighings(1000, 600))});
}

// Every dataset written back gets its temperature class, from the animal's type (no type counts as type 0).
void TestDataMerger::temperatureClassOfAnimalType()
{
    DeviceBench bench;
    QVERIFY(bench.entered);
    QVERIFY(putOnDevice(bench.device, Herd{{1, 1001, 0, {}}, {2, 1002, 0, {}}}));
    // Animal 1 gets one stored dataset at time 100 with temperature 3920 before the merge, so its
    // write-back covers a dataset that came from the device as well.
    AnimalHeader* record = deviceRecord(bench.device, 1);
    record->readDataSetsToMemory();
    record->addNewDataset(B::measurement(100, 3920), false, false);
    QCOMPARE(record->updateStoredMeasurements(true), 0);
    record->purgeDatasetsInMemory();

    TestDataSource<AnimalDataHerde, RatingData> source;
    putIntoSource(source, Herd{{1, 1001, 0, {}}, {2, 1002, 0, {}}});
    // Animal 1 gets type -1 and animal 2 gets type 1. Each gets ratings at 200 and 300 with
    // temperature 3920, and only the rating at 300 has a class already set (8).
    const int animalTypes[] = {-1, 1};
    for (int i = 0; i < 2; ++i) {
        AnimalDataHerde* animal = source.animals()[size_t(i)];
        animal->setAnimalType(animalTypes[i]);
        for (uint time : {200u, 300u}) {
            RatingData* rating = new RatingData();
            rating->setTimestamp(time);
            rating->setTemperature(3920);
            rating->setRatingTemperature(time == 300 ? 8 : 0);
            animal->addRating(rating);
        }
    }
    QVERIFY(runMerge(bench.device, source, answers(), false));

    // 3920 lies between type 0's limits 3900 and 4050 (class 4) and below type 1's 3950 (class 2); a class already
    // set stays.
    const std::vector<std::vector<int>> expected{{4, 4, 8}, {2, 8}};
    for (uint id : {1u, 2u}) {
        AnimalHeader* stored = deviceRecord(bench.device, id);
        // The in-memory datasets are dropped and read back, so the classes checked are the ones
        // stored in the file.
        stored->purgeDatasetsInMemory();
        stored->readDataSetsToMemory();
        std::vector<int> classes;
        bool ok = false;
        for (dataset_t d = stored->firstDataset(&ok); ok; d = stored->nextDataset(&ok))
            classes.push_back(d.ratingTemperature);
        QCOMPARE(classes, expected[id - 1]);
    }
    bool ok = false;
    // The class computed for animal 1 also reaches the source. Its first rating ends with class 4,
    // the same as the device.
    QCOMPARE(source.animals()[0]->getFirstRating(&ok)->getRatingTemperature(), 4);
}

// A file the record cannot read whole (here one longer than an animal file) must not lose its measurements to a
// rewrite from the source's ratings alone.
void TestDataMerger::unreadableMeasurementsAreLeftAlone()
{
    DeviceBench bench;
    QVERIFY(bench.entered);
    QVERIFY(putOnDevice(bench.device, Herd{{1, 1001, 0, {{100, 1}, {200, 2}}}}));
    // One appended byte makes the file longer than an animal file, which the record then cannot
    // read whole.
    QFile file(bench.filePath(1));
    QVERIFY(file.open(QIODevice::Append));
    QVERIFY(file.write("x") == 1);
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes after the header are saved, so the test can show that the merge rewrote none of
    // the stored measurements.
    const QByteArray measurementsBefore = file.readAll().mid(ACTUAL_HEADER_OFFSET);
    file.close();
    TestDataSource<AnimalDataHerde, RatingData> source;
    putIntoSource(source, Herd{{1, 1001, 0, {{300, 3}}}});

    MergeWarnings capture;
    QVERIFY(!runMerge(bench.device, source, answers(), false));
    QCOMPARE(capture.warnings, QStringList{"Could not load the measurements of Quorvel animal:  1"});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().mid(ACTUAL_HEADER_OFFSET), measurementsBefore);
    // The source keeps only its own rating, because none of the device's measurements could be
    // loaded.
    QCOMPARE(describeSource(source), QStringList{"v1 n1001 [300:3]"});
}

namespace {
// Two ways to make storing fail. One is a file size limit that leaves room for the header only,
// and the other is a directory in place of the animal file.
enum class StoreFault { SmallFileSizeLimit, FileReplacedByDirectory };
}
Q_DECLARE_METATYPE(StoreFault)

void TestDataMerger::failedStoresFailTheMerge_data()
{
    QTest::addColumn<StoreFault>("fault");
    QTest::addColumn<Herd>("sourceBefore");
    QTest::addColumn<Entries>("registrations");
    QTest::addColumn<Entries>("deregistrations");
    QTest::addColumn<QStringList>("warnings");

    // The header (64 bytes) still fits below the limit; clearing the measurements and writing them back do not.
    QTest::newRow("measurements cannot be stored")
        << StoreFault::SmallFileSizeLimit << Herd{{1, 1001, 0, {{200, 2}}}} << Entries{} << Entries{}
        << QStringList{"Could not store the measurements of Quorvel animal:  1",
                       "Could not store the measurements of Quorvel animal:  1"};
    // The animal's notice is pending and a registration names it, so clearing the flag must store
    // the header, which the directory prevents.
    QTest::newRow("pending notice cannot be cleared")
        << StoreFault::FileReplacedByDirectory << Herd{} << Entries{{1, 0}} << Entries{}
        << QStringList{"Resetting isBirthAnnouncementPending failed (internalId:  1 ; naisId:  0 )!"};
    // The deregistration must remove the animal's file, and the directory at that path makes the
    // delete fail.
    QTest::newRow("deregistered animal cannot be deleted")
        << StoreFault::FileReplacedByDirectory << Herd{} << Entries{} << Entries{{1, 0}}
        << QStringList{"Could not delete Quorvel animal:  1"};
}

// A store that fails would let the write-back send the device's old file and report success.
void TestDataMerger::failedStoresFailTheMerge()
{
    QFETCH(StoreFault, fault);
    QFETCH(Herd, sourceBefore);
    QFETCH(Entries, registrations);
    QFETCH(Entries, deregistrations);
    QFETCH(QStringList, warnings);

    DeviceBench bench;
    QVERIFY(bench.entered);
    // One device animal with a pending notice and the measurement 100:1. The registration and
    // deregistration rows act on it through internal id 1.
    QVERIFY(putOnDevice(bench.device, Herd{{1, 1001, 0, {{100, 1}}, true, 0}}));
    TestDataSource<AnimalDataHerde, RatingData> source;
    putIntoSource(source, sourceBefore);
    for (const DeregistrationEntry& entry : registrations)
        source.getDeregistrations()->addRegistration(entry);
    for (const DeregistrationEntry& entry : deregistrations)
        source.getDeregistrations()->addDeregistration(entry);
    if (fault == StoreFault::FileReplacedByDirectory) {
        // The file is replaced by a directory holding a subdirectory, so the path can neither be
        // opened as a file nor removed as an empty directory.
        QVERIFY(QFile::remove(bench.filePath(1)));
        QVERIFY(QDir().mkpath(bench.filePath(1) + QStringLiteral("/occupied")));
    }

    MergeWarnings capture;
    bool result = true;
    if (fault == StoreFault::SmallFileSizeLimit) {
        // The limit lives only in this branch, so putOnDevice above runs without it and the merge
        // runs under it.
        FileSizeLimit limit(ACTUAL_HEADER_OFFSET + 36);
        QVERIFY(limit.isActive());
        result = runMerge(bench.device, source, answers(), false);
    } else {
        result = runMerge(bench.device, source, answers(), false);
    }
    QVERIFY(!result);
    QCOMPARE(capture.warnings, warnings);
}

void TestDataMerger::downstreamManager_data()
{
    QTest::addColumn<bool>("deleteMissing");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("deviceOnly");
    // These cases cover every combination of deleteMissing and pending. Only deleting without a
    // pending notice sends a device-only animal downstream, so an animal with a pending notice is
    // never deleted.
    QTest::newRow("keep missing") << false << false << int(DirectionNone);
    QTest::newRow("keep missing, notice pending") << false << true << int(DirectionNone);
    QTest::newRow("delete missing") << true << false << int(DirectionDownstream);
    QTest::newRow("delete missing, notice pending") << true << true << int(DirectionNone);
}

void TestDataMerger::downstreamManager()
{
    QFETCH(bool, deleteMissing);
    QFETCH(bool, pending);
    QFETCH(int, deviceOnly);
    // The builder gives a stand-alone record with internal id 1, without a bench or a device
    // table.
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = B::emptyHeader();
    if (pending)
        header.flags = AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending);
    AnimalHeader* record = builder.add(1, header);

    DownstreamSynchronizationDirectionManager manager(deleteMissing);
    QCOMPARE(manager.getDirectionForDeviceOnlyAnimal(record), deviceOnly);
    AnimalDataHerde animal;
    // The same answers are expected for a real animal and for a null pointer, so the manager
    // answers these two questions without looking at the animal.
    for (AnimalDataHerde* any : {&animal, static_cast<AnimalDataHerde*>(nullptr)}) {
        QCOMPARE(manager.getDirectionForSourceOnlyAnimal(any), int(DirectionDownstream));
        QCOMPARE(manager.getVisualIdDirection(any), int(DirectionDownstream));
    }
}

// The merge's warnings reach a German user in German, composed of the same parts.
void TestDataMerger::germanWarnings()
{
    // Registers the compiled-in i18n resources, so the ":/i18n/..." path below resolves.
    Q_INIT_RESOURCE(i18n);
    QTranslator translator;
    QVERIFY(translator.load(":/i18n/qvSynchronizer_de.qm"));
    // The translator must be installed before the merge runs, because the warnings are translated
    // when they are composed.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    DeviceBench bench;
    QVERIFY(bench.entered);
    TestDataSource<AnimalDataHerde, RatingData> source;
    // An animal with no national ID and no transponder leads to the load warning, as in the merge
    // row with the same animal.
    putIntoSource(source, Herd{{7, 0, 0, {}}});
    MergeWarnings capture;
    QVERIFY(!runMerge(bench.device, source, answers(), false));
    // The translator is removed before the comparison, so later tests see English text again.
    QCoreApplication::removeTranslator(&translator);
    // The two spaces before 7 also appear in the English text, so the value is appended to the
    // translated part the same way.
    QCOMPARE(capture.warnings, QStringList{"Neu erstellter Quorvel-Kopfdatensatz konnte nicht geladen werden:  7"});
}

// Builds main with a QCoreApplication and no GUI, and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestDataMerger)
#include "tst_datamerger.moc"
