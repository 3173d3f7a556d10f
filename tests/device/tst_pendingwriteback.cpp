// The kept herd of a write-back: stored whole under the data location, found again only for the same device,
// replaced by a newer generation, and never applied when any part of it is damaged or of another format.
#include "device/pendingwriteback.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the identity every test treats as this device: a known premises ID and a devID answer. A
// different premises ID, an unknown ID or another devID answer makes it another device for
// loadNewest.
DeviceIdentity identity(quint64 premisesId = 276091234567890ULL, const QByteArray& devId = "{\"devID\":\"QV-1\"}")
{
    DeviceIdentity id;
    id.premisesId = premisesId;
    id.premisesIdKnown = true;
    id.devIdAnswer = devId;
    return id;
}

// Animals are numbered 1 to n with visual IDs 1000 + i and a text of 100 + i bytes of char(fill +
// i). herd(2, 'a') thus holds 101 bytes of 'b' and 102 of 'c', the layout the damaged-file rows
// rewrite.
PreparedHerd herd(int animals, char fill)
{
    PreparedHerd prepared;
    prepared.encodingType = 2;
    prepared.compressionType = 1;
    for (int i = 1; i <= animals; ++i)
        prepared.animals.push_back({quint32(i), quint32(1000 + i), QByteArray(100 + i, char(fill + i))});
    // The fill letter ends the calf table text, so "calf-table-k" tells which of two stored
    // generations was loaded.
    prepared.calfTableText = QByteArray("calf-table-") + fill;
    return prepared;
}

// Lists every file and folder below path, recursively, relative to path and sorted, so comparisons
// do not depend on directory order.
QStringList entriesBelow(const QString& path)
{
    QStringList names;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(path).relativeFilePath(it.next());
    names.sort();
    return names;
}

// An unopenable file gives an empty array, which QJsonDocument reads as an empty object.
QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates before writing; true only when the file opened and every byte was written.
bool rewrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPendingWriteBack : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storedHerdReadsBackWholeUnderTheDataLocation();
    void anotherDeviceFindsNothing_data();
    void anotherDeviceFindsNothing();
    void newerGenerationReplacesOlderOnceConfirmed();
    void damagedGenerationIsNotAppliedAndKept_data();
    void damagedGenerationIsNotAppliedAndKept();
    void copiedFolderOfAnotherDeviceIsNotApplied();
    void stepwiseStoreIsInPlaceOnlyOnceFinished();
    void staleStagingIsRemovedAndUnwritableLocationStoresNothing();

private:
    // Recreated by init for each test; the reset removes the previous temporary folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> dataHome;
};

void TestPendingWriteBack::init()
{
    // Never the user's own data location.
    dataHome.reset(new QTemporaryDir);
    QVERIFY(dataHome->isValid());
    // Moves the data location into the temporary folder; the application name set next becomes a
    // folder below it, as the first test's path prefix expects.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome->path()));
    QCoreApplication::setApplicationName(QStringLiteral("qvSynchronizer"));
}

void TestPendingWriteBack::storedHerdReadsBackWholeUnderTheDataLocation()
{
    PendingWriteBack pending(identity());
    const PreparedHerd kept = herd(3, 'a');
    QString problem;
    // Prints the problem text store() reported if it fails.
    QVERIFY2(pending.store(kept, &problem), qPrintable(problem));
    QVERIFY(
        pending.deviceDirectory().startsWith(dataHome->path() + QStringLiteral("/qvSynchronizer/pending-write-back/")));
    // Exactly one generation folder, herd-1, with its three files; no staging folder is left
    // beside it.
    QCOMPARE(entriesBelow(pending.deviceDirectory()),
             QStringList({"herd-1", "herd-1/animals.dat", "herd-1/calfdreg.txt", "herd-1/manifest.json"}));

    PreparedHerd loaded;
    QString path;
    // A new object with the same identity finds the herd, so the lookup goes by identity and data
    // location, not by the storing object.
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::Loaded);
    QCOMPARE(path, pending.storedPath());
    QCOMPARE(loaded.encodingType, 2);
    QCOMPARE(loaded.compressionType, 1);
    QCOMPARE(int(loaded.animals.size()), 3);
    for (size_t i = 0; i < kept.animals.size(); ++i) {
        QCOMPARE(loaded.animals[i].animalId, kept.animals[i].animalId);
        QCOMPARE(loaded.animals[i].visualId, kept.animals[i].visualId);
        QCOMPARE(loaded.animals[i].transportText, kept.animals[i].transportText);
    }
    QCOMPARE(loaded.calfTableText, kept.calfTableText);
    QCOMPARE(PendingWriteBack(identity()).newestAnimalCount(), 3);

    // Confirming removes the whole device folder, after which a load reports None, not Unreadable.
    pending.removeConfirmed();
    QVERIFY(!QDir(pending.deviceDirectory()).exists());
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::None);
}

void TestPendingWriteBack::anotherDeviceFindsNothing_data()
{
    QTest::addColumn<quint64>("premisesId");
    QTest::addColumn<bool>("premisesKnown");
    QTest::addColumn<QByteArray>("devId");
    // Each row differs from identity() in one part only; the stored herd must not be found under
    // any of them.
    QTest::newRow("other premises ID") << quint64(276091234567891ULL) << true << QByteArray("{\"devID\":\"QV-1\"}");
    QTest::newRow("premises ID not given") << quint64(0) << false << QByteArray("{\"devID\":\"QV-1\"}");
    QTest::newRow("other devID answer") << quint64(276091234567890ULL) << true << QByteArray("{\"devID\":\"QV-2\"}");
}

void TestPendingWriteBack::anotherDeviceFindsNothing()
{
    QFETCH(quint64, premisesId);
    QFETCH(bool, premisesKnown);
    QFETCH(QByteArray, devId);
    QString problem;
    QVERIFY(PendingWriteBack(identity()).store(herd(2, 'a'), &problem));
    DeviceIdentity other = identity(premisesId, devId);
    // Set after identity(), which always marks the premises ID as known.
    other.premisesIdKnown = premisesKnown;
    PreparedHerd loaded;
    QString path;
    QCOMPARE(PendingWriteBack(other).loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::None);
    // The failed lookup leaves the stored generation in place for its own device.
    QCOMPARE(PendingWriteBack(identity()).newestAnimalCount(), 2);
}

void TestPendingWriteBack::newerGenerationReplacesOlderOnceConfirmed()
{
    QString problem;
    PendingWriteBack first(identity());
    QVERIFY(first.store(herd(2, 'a'), &problem));
    PendingWriteBack second(identity());
    QVERIFY(second.store(herd(4, 'k'), &problem));
    // The second store of the same device numbers its folder herd-2.
    QVERIFY(second.storedPath().endsWith(QStringLiteral("/herd-2")));

    PreparedHerd loaded;
    QString path;
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::Loaded);
    QCOMPARE(path, second.storedPath());
    QCOMPARE(loaded.calfTableText, QByteArray("calf-table-k"));
    // Until the newer one is confirmed, the older one stays as well.
    QVERIFY(QDir(first.storedPath()).exists());
    second.removeConfirmed();
    // Confirming the newer generation removes the older one as well, down to the device folder.
    QVERIFY(!QDir(first.deviceDirectory()).exists());
}

void TestPendingWriteBack::damagedGenerationIsNotAppliedAndKept_data()
{
    // Each row damages one file of a stored herd(2, 'a'). "version" in the content column marks
    // the manifest for a rewrite with a higher format version; any other content is written as it
    // is.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: the file is removed
    // The texts file holds 101 bytes of animal 1, then 102 of animal 2.
    QTest::newRow("animal text cut short") << "animals.dat" << QByteArray(150, 'b');
    // The same 203 bytes as stored, but animal 1's 'b' bytes became 'x', so only a check of
    // contents, not of length, finds it.
    QTest::newRow("animal text altered") << "animals.dat" << (QByteArray(101, 'x') + QByteArray(102, 'c'));
    QTest::newRow("texts missing") << "animals.dat" << QByteArray();
    QTest::newRow("calf table missing") << "calfdreg.txt" << QByteArray();
    QTest::newRow("manifest not JSON") << "manifest.json" << QByteArray("{\"format\": ");
    QTest::newRow("manifest missing") << "manifest.json" << QByteArray();
    QTest::newRow("other format version") << "manifest.json" << QByteArray("version");
}

void TestPendingWriteBack::damagedGenerationIsNotAppliedAndKept()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QString problem;
    PendingWriteBack pending(identity());
    QVERIFY(pending.store(herd(2, 'a'), &problem));
    const QString target = QDir(pending.storedPath()).filePath(file);
    if (content == "version") {
        QJsonObject manifest = QJsonDocument::fromJson(readAllOf(target)).object();
        // Only the version member changes, so the manifest stays valid JSON with every other
        // member as stored.
        manifest.insert(QStringLiteral("version"), PendingWriteBack::formatVersion + 1);
        QVERIFY(rewrite(target, QJsonDocument(manifest).toJson()));
    } else if (content.isEmpty()) {
        QVERIFY(QFile::remove(target));
    } else {
        QVERIFY(rewrite(target, content));
    }

    PreparedHerd loaded;
    QString path;
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem),
             PendingWriteBack::LoadResult::Unreadable);
    // An unreadable generation reports a problem, fills no animals and gives an animal count of
    // -1, unlike the None of an empty location.
    QVERIFY(!problem.isEmpty());
    QVERIFY(loaded.animals.empty());
    QCOMPARE(PendingWriteBack(identity()).newestAnimalCount(), -1);

    // A later write-back of the device, once confirmed, leaves the damaged one where it is.
    PendingWriteBack later(identity());
    QVERIFY(later.store(herd(1, 'z'), &problem));
    const QString laterPath = later.storedPath();
    later.removeConfirmed();
    // path was set by the Unreadable load above, so the refused folder is known. Confirming the
    // later store removes only the later folder.
    QVERIFY(QDir(path).exists());
    QVERIFY(!QDir(laterPath).exists());
    // The damaged generation is still found and still refused.
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem),
             PendingWriteBack::LoadResult::Unreadable);
}

void TestPendingWriteBack::copiedFolderOfAnotherDeviceIsNotApplied()
{
    QString problem;
    PendingWriteBack other(identity(276091234567891ULL));
    QVERIFY(other.store(herd(2, 'a'), &problem));
    PendingWriteBack mine(identity());
    // mine has stored nothing, so its device folder must exist before the rename can move a folder
    // into it.
    QVERIFY(QDir().mkpath(mine.deviceDirectory()));
    QVERIFY(QDir().rename(other.storedPath(), QDir(mine.deviceDirectory()).filePath(QStringLiteral("herd-1"))));
    PreparedHerd loaded;
    QString path;
    // The folder lies where mine looks, but it belongs to another identity; the load refuses it
    // rather than reporting None.
    QCOMPARE(mine.loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::Unreadable);
    QVERIFY(problem.contains(QStringLiteral("another device")));
}

void TestPendingWriteBack::stepwiseStoreIsInPlaceOnlyOnceFinished()
{
    QString problem;
    {
        PendingWriteBack unfinished(identity());
        // The block ends the object after beginStore and one keepAnimal, without finishStore.
        QVERIFY(unfinished.beginStore(&problem));
        QVERIFY(unfinished.keepAnimal({7, 1007, "text-7"}, &problem));
    }
    // An interrupted store leaves nothing, not even its staging folder.
    QCOMPARE(entriesBelow(PendingWriteBack(identity()).deviceDirectory()), QStringList());

    PendingWriteBack pending(identity());
    QVERIFY(pending.beginStore(&problem));
    QVERIFY(pending.keepAnimal({7, 1007, "text-7"}, &problem));
    QVERIFY(pending.keepAnimal({9, 1009, "text-9"}, &problem));
    // While the store is unfinished no loadable generation exists.
    QVERIFY(PendingWriteBack(identity()).newestAnimalCount() < 0);
    // Encoding 1, compression 0 and the calf text are given only here, and the loaded herd carries
    // them.
    QVERIFY2(pending.finishStore(1, 0, "calf", &problem), qPrintable(problem));
    QByteArray text;
    // Kept texts are read back by animal ID; ID 8 was never kept.
    QVERIFY(pending.readKeptText(9, &text));
    QCOMPARE(text, QByteArray("text-9"));
    QVERIFY(!pending.readKeptText(8, &text));

    PreparedHerd loaded;
    QString path;
    QCOMPARE(PendingWriteBack(identity()).loadNewest(&loaded, &path, &problem), PendingWriteBack::LoadResult::Loaded);
    QCOMPARE(int(loaded.animals.size()), 2);
    QCOMPARE(loaded.animals[0].transportText, QByteArray("text-7"));
    QCOMPARE(loaded.encodingType, 1);
    QCOMPARE(loaded.compressionType, 0);
    QCOMPARE(loaded.calfTableText, QByteArray("calf"));
}

void TestPendingWriteBack::staleStagingIsRemovedAndUnwritableLocationStoresNothing()
{
    PendingWriteBack pending(identity());
    const QString stale = QDir(pending.deviceDirectory()).filePath(QStringLiteral("staging-99999"));
    QVERIFY(QDir().mkpath(stale));
    // A staging folder holding a partly written file.
    QVERIFY(rewrite(QDir(stale).filePath(QStringLiteral("1.txt")), "half"));
    QString problem;
    QVERIFY(pending.store(herd(1, 'a'), &problem));
    // store() removes the stale staging folder while writing its own generation.
    QCOMPARE(entriesBelow(pending.deviceDirectory()).filter(QStringLiteral("staging")), QStringList());

    // The data location is a file: nothing can be kept, and store() says so.
    const QString blocked = QDir(dataHome->path()).filePath(QStringLiteral("blocked"));
    QVERIFY(rewrite(blocked, "not a folder"));
    // Points the data location at a plain file, below which no folder can be made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    PendingWriteBack nowhere(identity());
    QVERIFY(!nowhere.store(herd(1, 'a'), &problem));
    QVERIFY(!problem.isEmpty());
    // A failed store leaves no stored path.
    QVERIFY(nowhere.storedPath().isEmpty());
}

QTEST_GUILESS_MAIN(TestPendingWriteBack)
#include "tst_pendingwriteback.moc"
