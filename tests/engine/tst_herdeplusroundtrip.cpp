// A whole herd through the program's own files: the export of a simulated device whose import file is well above
// the cap of the program's other JSON texts, converted into an import file, imported with json-import and
// exported again. Every animal and measurement must come back as it was.
#include "model/jsonelementstream.h"
#include "support/devicerunbench.h"
#include "support/importfileconverter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int herdAnimals = 400;
const int herdMeasurements = 582;
const qint64 otherTextsCap = 64 * 1024 * 1024;
const int runTimeoutMs = 600 * 1000;

// What an export holds, animal by animal, read without holding the file: each animal's text without the device's
// own internal id, by national ID, and the number of measurements of all animals.
struct ExportDigest
{
    QMap<qint64, QByteArray> animals;
    qint64 measurements = 0;
    bool read = false;
};

ExportDigest digestOf(const QString& path)
{
    ExportDigest digest;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(QFile::encodeName(path).constData(), "rb"),
                                                         &std::fclose);
    if (!file)
        return digest;
    JsonElementStream events("animals", [&digest](rapidjson::Value& animal) {
        animal.RemoveMember("internal-id");
        const auto ratings = animal.FindMember("ratings");
        if (ratings != animal.MemberEnd() && ratings->value.IsArray())
            digest.measurements += ratings->value.Size();
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        animal.Accept(writer);
        digest.animals.insert(
            animal["animal-id"].GetInt64(),
            QCryptographicHash::hash(QByteArray(text.GetString(), int(text.GetSize())), QCryptographicHash::Sha1));
    });
    std::vector<char> buffer(65536);
    rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
    rapidjson::Reader reader;
    digest.read = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, events).IsError();
    return digest;
}

} // namespace

class TestHerdePlusRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void wholeHerdSurvivesTheImportFile();
};

void TestHerdePlusRoundTrip::wholeHerdSurvivesTheImportFile()
{
    DeviceRunBench bench;
    bench.device.setHerd(herdAnimals, herdMeasurements, 5);
    QVERIFY2(bench.device.start(300 * 1000), qPrintable(bench.device.lastError()));
    const QDir target(bench.target.path());
    const QString before = QDir(bench.work.path()).filePath(QStringLiteral("before.json"));
    const QString importFile = target.filePath(QStringLiteral("qv_imp.json"));

    const ProgramResult exported = bench.runner.run(bench.arguments({"json-export", "-d"}), runTimeoutMs);
    QVERIFY2(exported.finished && exported.exitCode == 0, exported.out.right(2000).constData());
    QVERIFY(QFile::rename(target.filePath(QStringLiteral("qv_exp.json")), before));
    QString error;
    QVERIFY2(ImportFileConverter::convert(before, importFile, &error), qPrintable(error));
    QVERIFY2(QFileInfo(importFile).size() > otherTextsCap, qPrintable(QString::number(QFileInfo(importFile).size())));

    const ProgramResult imported = bench.runner.run(bench.arguments({"json-import"}), runTimeoutMs);
    QVERIFY2(imported.finished && imported.exitCode == 0, imported.out.right(2000).constData());
    const ProgramResult again = bench.runner.run(bench.arguments({"json-export", "-d"}), runTimeoutMs);
    QVERIFY2(again.finished && again.exitCode == 0, again.out.right(2000).constData());
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());

    const ExportDigest first = digestOf(before);
    const ExportDigest second = digestOf(target.filePath(QStringLiteral("qv_exp.json")));
    QVERIFY(first.read && second.read);
    QCOMPARE(first.animals.size(), herdAnimals);
    QCOMPARE(first.measurements, qint64(herdAnimals) * herdMeasurements);
    QCOMPARE(second.measurements, first.measurements);
    QCOMPARE(second.animals.keys(), first.animals.keys());
    for (auto it = first.animals.constBegin(); it != first.animals.constEnd(); ++it)
        QVERIFY2(second.animals.value(it.key()) == it.value(), qPrintable(QString::number(it.key())));
}

QTEST_GUILESS_MAIN(TestHerdePlusRoundTrip)
#include "tst_herdeplusroundtrip.moc"
