#include "device/filelayer.h"
#include "support/filecontent.h"
#include "support/stdoutcapture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// An empty array stands for a missing or unreadable file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Views a byte array as the uint8_t pointer the file layer takes; the non-const form is for
// buffers it fills.
const uint8_t* u8(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

uint8_t* u8(QByteArray& bytes)
{
    return reinterpret_cast<uint8_t*>(bytes.data());
}

// Byte i is i * 7 + 1 truncated to eight bits, so neighbouring bytes always differ and a shifted
// copy shows up: offset 0 holds 1, offset 1 holds 8.
QByteArray pattern(int length)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

} // namespace

// The working directory sits one level below a sandbox so that an escape to its parent can be seen.
class TestFileLayer : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> sandbox;
    // The working directory, sandbox/work.
    QString work;
    // The animal directory, created inside the working directory.
    QString animals;

    // Lists everything directly in the sandbox, hidden entries included, so anything created
    // beside the working directory changes the list.
    QStringList sandboxEntries() const
    {
        return QDir(sandbox->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void init()
    {
        sandbox.reset(new QTemporaryDir);
        QVERIFY(sandbox->isValid());
        work = sandbox->path() + QStringLiteral("/work");
        animals = work + QStringLiteral("/animals");
        QVERIFY(QDir().mkpath(animals));
        // Both globals are set again in every test because unsetWorkDirectoryFails clears
        // workDirectory.
        workDirectory = work;
        animalsDirectory = animals;
    }

    void devicePathReachesWorkDirectory()
    {
        QVERIFY(!fileExists("0://calfdreg", "calfdreg.bin"));
        const QByteArray data("\x00\x00\x03", 3);
        // Writing to a missing file creates it, along with its calfdreg directory.
        QCOMPARE(updateContentOfFile("0://calfdreg", "calfdreg.bin", 0, u8(data), 3), 0);
        const QString path = work + QStringLiteral("/calfdreg/calfdreg.bin");
        QCOMPARE(readAll(path), data);
        QVERIFY(fileExists("0://calfdreg", "calfdreg.bin"));
        QCOMPARE(mapDevicePath("0://calfdreg", "calfdreg.bin"), path);

        QByteArray buffer(8, 'g');
        // The return value is the number of bytes read; the buffer past them is left untouched.
        QCOMPARE(readFile("0://calfdreg", "calfdreg.bin", u8(buffer), 8, 0), 3);
        QCOMPARE(buffer.left(4), QByteArray("\x00\x00\x03g", 4));
        QCOMPARE(readFile("0://calfdreg", "missing.bin", u8(buffer), 8, 0), int(FileResult::NotFound));

        // The device-path form appends at the end of the file.
        QCOMPARE(updateContentOfFile("0://calfdreg", "calfdreg.bin", 3, u8(data), 3), 0);
        QCOMPARE(readAll(path), data + data);
    }

    void devicePathMapping_data()
    {
        QTest::addColumn<QString>("devicePath");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("relative");
        QTest::newRow("drive and directory") << "0://calfdreg"
                                             << "calfdreg.bin"
                                             << "calfdreg/calfdreg.bin";
        QTest::newRow("drive only") << "0://"
                                    << "f.bin"
                                    << "f.bin";
        // The drive name before :// is dropped, whatever it is.
        QTest::newRow("any drive name") << "C://x"
                                        << "f.bin"
                                        << "x/f.bin";
        QTest::newRow("repeated separators") << "0://a//b/"
                                             << "f.bin"
                                             << "a/b/f.bin";
        // A parent step is resolved as long as the result stays inside the working directory.
        QTest::newRow("parent inside") << "0://a/../b"
                                       << "f.bin"
                                       << "b/f.bin";
        // Without a drive, the whole path is taken relative to the working directory.
        QTest::newRow("no drive") << "plain"
                                  << "f.bin"
                                  << "plain/f.bin";
        // Dots inside a file name make an ordinary name, not a parent step.
        QTest::newRow("dots in a name") << "0://calfdreg"
                                        << "..bin"
                                        << "calfdreg/..bin";
    }

    void devicePathMapping()
    {
        QFETCH(QString, devicePath);
        QFETCH(QString, fileName);
        QFETCH(QString, relative);
        QCOMPARE(mapDevicePath(devicePath.toUtf8().constData(), fileName.toUtf8().constData()),
                 work + QLatin1Char('/') + relative);
    }

    void pathsOutsideFail_data()
    {
        QTest::addColumn<QString>("devicePath");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parent of the drive") << "0://.."
                                             << "x.bin";
        QTest::newRow("parent behind a directory") << "0://calfdreg/../.."
                                                   << "x.bin";
        QTest::newRow("parent without drive") << "../outside"
                                              << "x.bin";
        // work2 starts with the same characters as work but is a sibling directory, so it must
        // fail like any other escape.
        QTest::newRow("sibling with the same prefix") << "0://../work2"
                                                      << "x.bin";
        QTest::newRow("separator in the name") << "0://calfdreg"
                                               << "../x.bin";
        // The file name may not contain a separator, be a dot entry or be empty.
        QTest::newRow("directory in the name") << "0://calfdreg"
                                               << "a/b.bin";
        QTest::newRow("dot") << "0://calfdreg"
                             << ".";
        QTest::newRow("dot dot") << "0://calfdreg"
                                 << "..";
        QTest::newRow("empty name") << "0://calfdreg"
                                    << "";
    }

    void pathsOutsideFail()
    {
        QFETCH(QString, devicePath);
        QFETCH(QString, fileName);
        const QByteArray path = devicePath.toUtf8();
        const QByteArray name = fileName.toUtf8();
        const QStringList before = sandboxEntries();
        const QByteArray data("abc");
        QByteArray buffer(8, 'g');

        // Each operation fails with its own code: reads and deletes report NotFound and writes
        // report NotWritable; nothing new appears in the sandbox, and the buffer keeps its fill.
        QVERIFY(mapDevicePath(path.constData(), name.constData()).isEmpty());
        QCOMPARE(readFile(path.constData(), name.constData(), u8(buffer), 8, 0), int(FileResult::NotFound));
        QCOMPARE(createFile(path.constData(), name.constData(), u8(data), 3, true), int(FileResult::NotWritable));
        QCOMPARE(updateContentOfFile(path.constData(), name.constData(), 0, u8(data), 3), int(FileResult::NotWritable));
        QVERIFY(!fileExists(path.constData(), name.constData()));
        QCOMPARE(deleteFile(path.constData(), name.constData()), int(FileResult::NotFound));
        QCOMPARE(sandboxEntries(), before);
        QCOMPARE(buffer, QByteArray(8, 'g'));
    }

    void unsetWorkDirectoryFails()
    {
        // With no working directory every device path fails; init sets it again for the next test.
        workDirectory.clear();
        const QByteArray data("abc");
        QCOMPARE(updateContentOfFile("0://calfdreg", "calfdreg.bin", 0, u8(data), 3), int(FileResult::NotWritable));
        QVERIFY(!fileExists("0://calfdreg", "calfdreg.bin"));
    }

    void readingAnimalFiles()
    {
        const QByteArray file = pattern(16384);
        QVERIFY(writeFile(animals + QStringLiteral("/17.bin"), file));
        QVERIFY(animalFileExists(17));

        QByteArray buffer(16384, '\0');
        // The call returns the file size and copies from the offset up to the buffer's length:
        // 16384 - 64 = 16320 bytes, leaving the last 64 untouched.
        QCOMPARE(getContentOfFile(17, u8(buffer), 16384, 64), 16384);
        QCOMPARE(buffer.left(16320), file.mid(64));
        QCOMPARE(buffer.mid(16320), QByteArray(64, '\0'));

        QByteArray small(72, 'g');
        // A file larger than the buffer is not copied at all, though its size is still returned.
        QCOMPARE(getContentOfFile(17, u8(small), 64, 0), 16384);
        QCOMPARE(small, QByteArray(72, 'g'));

        // A missing file returns 0.
        QCOMPARE(getContentOfFile(18, u8(buffer), 16384, 0), 0);
        // An offset beyond the file copies nothing.
        buffer.fill('g');
        QCOMPARE(getContentOfFile(17, u8(buffer), 16384, 20000), 16384);
        QCOMPARE(buffer, QByteArray(16384, 'g'));
    }

    void upperCaseExtension()
    {
        QVERIFY(writeFile(animals + QStringLiteral("/7.BIN"), pattern(100)));
        // The existence check does not accept the upper-case extension, while reading and updating
        // find the file and deleting by id reports NotFound.
        QVERIFY(!animalFileExists(7));
        QByteArray buffer(100, '\0');
        QCOMPARE(getContentOfFile(7, u8(buffer), 100, 0), 100);
        QCOMPARE(buffer, pattern(100));
        const QByteArray data("zz");
        QCOMPARE(updateContentOfFile(7, 10, u8(data), 2), 0);
        QCOMPARE(readAll(animals + QStringLiteral("/7.BIN")).mid(10, 2), data);
        QCOMPARE(deleteAnimalFile(7), int(FileResult::NotFound));
    }

    void updatingAnimalFiles()
    {
        const QString path = animals + QStringLiteral("/5.bin");
        QVERIFY(writeFile(path, pattern(64)));
        const QByteArray data("new!");
        // By id, a write starting at the end of the file is refused with BadPosition rather than
        // appending, unlike the device-path form above; 60 + 4 ends exactly at the end and is
        // allowed.
        QCOMPARE(updateContentOfFile(5, 64, u8(data), 4), int(FileResult::BadPosition));
        QCOMPARE(readAll(path), pattern(64));
        QCOMPARE(updateContentOfFile(5, 60, u8(data), 4), 0);
        QCOMPARE(readAll(path), pattern(60) + data);
        // Updating a missing animal file fails and does not create it.
        QCOMPARE(updateContentOfFile(6, 0, u8(data), 4), int(FileResult::NotWritable));
        QVERIFY(!QFileInfo::exists(animals + QStringLiteral("/6.bin")));
    }

    void creatingFiles()
    {
        const QString path = animals + QStringLiteral("/9.bin");
        const QByteArray first = pattern(100);
        QCOMPARE(createFile(9, u8(first), 100), 0);
        QCOMPARE(readAll(path), first);

        const QByteArray second("XYZ");
        StdoutCapture capture;
        // Without the overwrite flag an existing file is kept, and the call prints the path it
        // refused.
        QCOMPARE(createFile(9, u8(second), 3), int(FileResult::AlreadyExists));
        QCOMPARE(capture.take(), QByteArray("err_fileAlreadyExisting - filename: ") + path.toUtf8() + '\n');
        QCOMPARE(readAll(path), first);

        QCOMPARE(createFile(9, u8(second), 3, true), 0);
        // Overwriting writes from the start without truncating, so the bytes past the new data
        // remain.
        QCOMPARE(readAll(path), second + first.mid(3));

        // Device-path creation makes the missing nested directories.
        QCOMPARE(createFile("0://calfdreg/deeper", "t.bin", u8(second), 3), 0);
        QCOMPARE(readAll(work + QStringLiteral("/calfdreg/deeper/t.bin")), second);
    }

    void creationFailures()
    {
        // A directory in place of the file cannot be opened for writing.
        QVERIFY(QDir().mkpath(animals + QStringLiteral("/11.bin")));
        const QByteArray data("abc");
        StdoutCapture capture;
        QCOMPARE(createFile(11, u8(data), 3, true), int(FileResult::NotWritable));
        const QByteArray printed = capture.take();
        // Other lines may be printed first, so only the end of the output is checked.
        QVERIFY2(printed.endsWith(QByteArray("\nerr_fileCouldNotOpen - filename: ") + animals.toUtf8() + "/11.bin\n"),
                 printed.constData());

        // A file in place of the directory cannot become one.
        QVERIFY(writeFile(work + QStringLiteral("/blocker"), "x"));
        // Both creation and update return -7 when a file blocks the directory path.
        QCOMPARE(createFile("0://blocker", "f.bin", u8(data), 3), -7);
        QCOMPARE(updateContentOfFile("0://blocker", "f.bin", 0, u8(data), 3), -7);
    }

    void failedWriteIsReported()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        // Writes to /dev/full fail for lack of space, so the link makes the write itself fail
        // after the open succeeds.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), animals + QStringLiteral("/12.bin")));
        const QByteArray data(4096, 'a');
        QCOMPARE(createFile(12, u8(data), 4096, true), int(FileResult::NotWritable));
    }

    void deletingFiles()
    {
        QCOMPARE(deleteAnimalFile(3), int(FileResult::NotFound));
        QVERIFY(writeFile(animals + QStringLiteral("/3.bin"), "x"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(deleteAnimalFile(3), 0);
        // The test requires deleting an animal file to take at least 19 ms.
        QVERIFY(timer.elapsed() >= 19);
        QVERIFY(!animalFileExists(3));

        const QByteArray data("abc");
        QCOMPARE(createFile("0://calfdreg", "calfdreg.bin", u8(data), 3), 0);
        QCOMPARE(deleteFile("0://calfdreg", "calfdreg.bin"), 0);
        // A second delete finds nothing and returns NotFound.
        QCOMPARE(deleteFile("0://calfdreg", "calfdreg.bin"), int(FileResult::NotFound));
    }

    void listing()
    {
        for (const char* name : {"1.bin", "2.BIN", "3.Bin", "4.txt", "5.bin.txt"})
            QVERIFY(writeFile(animals + QLatin1Char('/') + QLatin1String(name), "x"));
        // A directory with a .bin name is not counted as a file.
        QVERIFY(QDir().mkpath(animals + QStringLiteral("/6.bin")));

        uint32_t ids[8] = {};
        // Only 1.bin and 2.BIN count: 3.Bin, the .txt names and the directory are skipped; the
        // return value is the number of ids written.
        QCOMPARE(getAnimalsId(ids, 8), 2);
        QList<uint32_t> listed{ids[0], ids[1]};
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, (QList<uint32_t>{1, 2}));
        QCOMPARE(getNumberOfAnimalFiles(), uint16_t(2));

        // Positions name the same files in every listing.
        QByteArray buffer(4, '\0');
        for (uint16_t position = 0; position < 2; ++position) {
            // Positions 0 and 1 each return 1; position 2 is past the two files and returns 0.
            QCOMPARE(getAnimalFileByIndex(u8(buffer), 4, position), 1);
        }
        QCOMPARE(getAnimalFileByIndex(u8(buffer), 4, 2), 0);

        // Deleting all removes just the listed files, so 3.Bin survives.
        QCOMPARE(deleteAllAnimalFiles(), 2);
        QCOMPARE(getNumberOfAnimalFiles(), uint16_t(0));
        QVERIFY(QFileInfo::exists(animals + QStringLiteral("/3.Bin")));
    }

    void listingLimits()
    {
        uint32_t ids[4] = {};
        QCOMPARE(getAnimalsId(ids, 4), 0);
        QCOMPARE(getNumberOfAnimalFiles(), uint16_t(0));
        QCOMPARE(deleteAllAnimalFiles(), 0);

        for (const char* name : {"10.bin", "20.bin", "30.bin"})
            QVERIFY(writeFile(animals + QLatin1Char('/') + QLatin1String(name), "x"));
        // A marker in the slot past the limit shows that the call writes no further than its
        // capacity.
        ids[2] = 0xDEAD;
        // Three files with room for two give TooManyFiles after filling both slots.
        QCOMPARE(getAnimalsId(ids, 2), int(FileResult::TooManyFiles));
        QVERIFY(ids[0] != 0 && ids[1] != 0);
        QCOMPARE(ids[2], 0xDEADu);

        QVERIFY(writeFile(animals + QStringLiteral("/x.bin"), "x"));
        // A name that is not a number fails the whole listing with BadFileName, and the count then
        // reads 0.
        QCOMPARE(getAnimalsId(ids, 4), int(FileResult::BadFileName));
        QCOMPARE(getNumberOfAnimalFiles(), uint16_t(0));
    }
};

QTEST_GUILESS_MAIN(TestFileLayer)
#include "tst_filelayer.moc"
