#include "exchange/csvdatasink.h"

#include "device/animalheader.h"
#include "device/targetconverter.h"
#include "model/dataconverter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextCodec>

Q_LOGGING_CATEGORY(csvDataSinkLog, "tevnet.qvSynchronizer.app.csvdatasink")

namespace {

const char* const lineEnd = "\r\n";

enum FileKind { animalsFile = 0, ratingsFile, temperaturesFile, weightsFile, fileCount };

struct FileLayout
{
    const char* namePrefix;
    const char* headerLine;
    const char* writeFailure;
};

const FileLayout layouts[fileCount] = {
    {"animals-", "National-ID-Animal;Farm-ID-Animal;Transponder-ID;DateOfBirth;Sex;BirthWeight-Kg",
     "Could not write animal csv file. "},
    {"ratings-",
     "National-ID-Animal;Farm-ID-Animal;Date;Time;ScoreCondition;ScoreFeedIntake;ScoreScours;ScoreRespiratory",
     "Could not write ratings csv file."},
    {"temperatures-", "National-ID-Animal;Farm-ID-Animal;Date;Time;Temperature-Celsius",
     "Could not write temperatures csv file."},
    {"weights-", "National-ID-Animal;Farm-ID-Animal;Date;Time;Weight-Kg", "Could not write weights csv file."},
};

// At most six significant digits, trailing zeros dropped, "." as decimal point and no grouping.
QString generalNumber(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

struct CsvDataSink::OutputFile
{
    QSaveFile file;
    const FileLayout* layout = nullptr;
    bool writeFailed = false;

    // Lines end in CR LF on every platform, so they are written as bytes and never through text-mode translation.
    void writeLine(const QString& line)
    {
        if (writeFailed)
            return;
        const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(line) + lineEnd;
        if (file.write(bytes) != bytes.size())
            writeFailed = true;
    }
};

CsvDataSink::CsvDataSink(const QString& targetDir, QObject* parent) : QObject(parent), targetDir(targetDir)
{
}

CsvDataSink::~CsvDataSink() = default;

QString CsvDataSink::colourName(quint8 value)
{
    switch (value) {
    case 1:
        return QStringLiteral("None");
    case 2:
        return QStringLiteral("Green");
    case 4:
        return QStringLiteral("Yellow");
    case 6:
        return QStringLiteral("Red");
    case 8:
        return QStringLiteral("Blue");
    default:
        return QString();
    }
}

QString CsvDataSink::idText(quint64 id)
{
    return id == 0 ? QString() : QString::number(id);
}

QString CsvDataSink::fileTimeStamp()
{
    // The C locale: the system locale would write its own digits (Arabic or Persian ones, say) into the names.
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd-MM-yyyy_HH-mm"));
}

bool CsvDataSink::write(const std::vector<AnimalHeader*>& animals, const Deregistrations&, const DeviceData&)
{
    if (!QFileInfo(targetDir).isDir()) {
        qCWarning(csvDataSinkLog) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(csvDataSinkLog) << "Using target directory:" << targetDir;

    // One time stamp for all four names, so that the files of one export belong together.
    const QString timeStamp = fileTimeStamp();
    const QDir directory(targetDir);
    OutputFile files[fileCount];
    for (int kind = 0; kind < fileCount; ++kind) {
        files[kind].layout = &layouts[kind];
        files[kind].file.setFileName(
            directory.filePath(QLatin1String(layouts[kind].namePrefix) + timeStamp + QStringLiteral(".csv")));
    }

    for (OutputFile& output : files) {
        if (!output.file.open(QIODevice::WriteOnly)) {
            qCWarning(csvDataSinkLog) << "Could not open files for writing.";
            for (OutputFile& opened : files)
                opened.file.cancelWriting();
            return false;
        }
    }

    for (OutputFile& output : files)
        output.writeLine(QLatin1String(output.layout->headerLine));

    for (AnimalHeader* animal : animals) {
        if (animal != nullptr)
            writeAnimal(animal, files);
    }

    bool allCommitted = true;
    for (OutputFile& output : files) {
        if (!finish(output))
            allCommitted = false;
    }
    return allCommitted;
}

void CsvDataSink::writeAnimal(AnimalHeader* animal, OutputFile* files) const
{
    // Only one animal's measurements are held at a time, unless somebody had loaded them before.
    const bool loadedHere = !animal->areDatasetsRead();
    if (loadedHere)
        animal->readDataSetsToMemory();

    files[animalsFile].writeLine(animalRow(animal));

    const QString idCells = idText(animal->getUINT64Value(AnimalHeader::naisId)) + separator
                            + QString::number(animal->getUINT32Value(AnimalHeader::visualId));
    bool ok = false;
    for (dataset_t dataset = animal->lastDataset(&ok); ok; dataset = animal->previousDataset(&ok)) {
        const QString dateTimeCells = idCells + separator
                                      + DataConverter::toIsoDateString(dataset.timestamp, systemTimeZone) + separator
                                      + DataConverter::toIsoTimeString(dataset.timestamp, systemTimeZone);
        if (dataset.appearanceAssessment != 0) {
            files[ratingsFile].writeLine(dateTimeCells + separator + colourName(dataset.appearanceAssessment)
                                         + separator + colourName(dataset.feedAssessment) + separator
                                         + colourName(dataset.faecesAssessment) + separator
                                         + colourName(dataset.respiratoryAssessment));
        }
        if (dataset.temperature != 0)
            files[temperaturesFile].writeLine(dateTimeCells + separator + generalNumber(dataset.temperature / 100.0));
        if (dataset.bodyWeight > 0)
            files[weightsFile].writeLine(dateTimeCells + separator + generalNumber(dataset.bodyWeight / 1000.0));
    }

    if (loadedHere)
        animal->purgeDatasetsInMemory();
}

QString CsvDataSink::animalRow(AnimalHeader* animal) const
{
    const int birthWeight = animal->getWeightAtBirth();
    const QString birthWeightText = birthWeight < 0 ? QString() : generalNumber(birthWeight / 1000.0);
    return idText(animal->getUINT64Value(AnimalHeader::naisId)) + separator
           + QString::number(animal->getUINT32Value(AnimalHeader::visualId)) + separator
           + idText(animal->getUINT64Value(AnimalHeader::rfid)) + separator
           + DataConverter::toIsoDateString(animal->getUINT32Value(AnimalHeader::dateOfBirth), systemTimeZone)
           + separator + TargetConverter::genderToString(animal->getUINT8Value(AnimalHeader::gender)) + separator
           + birthWeightText;
}

// A file that could not be written completely is discarded, so that no truncated export is left behind.
bool CsvDataSink::finish(OutputFile& output) const
{
    if (output.writeFailed || !output.file.flush()) {
        qCWarning(csvDataSinkLog) << output.layout->writeFailure << static_cast<int>(output.file.error());
        output.file.cancelWriting();
    }
    return output.file.commit();
}
