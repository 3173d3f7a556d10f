#include "exchange/csvhitdatasink.h"

#include "device/animalheader.h"
#include "model/dataconverter.h"
#include "model/deregistrations.h"
#include "model/runinterruption.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextCodec>

// The notification exports report under the engine's category, as part of the export action.
Q_LOGGING_CATEGORY(lcCsvHitDataSink, "tevnet.qvSynchronizer.app.synchronizer")

namespace {

// Lines end in CR LF on every platform, so they are written as bytes and never through text-mode translation.
bool writeLine(QSaveFile& file, const QString& line)
{
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(line) + "\r\n";
    return file.write(bytes) == bytes.size();
}

const AnimalHeader* firstRecordWithInternalId(const std::vector<AnimalHeader*>& animals, uint internalId)
{
    for (const AnimalHeader* animal : animals) {
        if (animal != nullptr && animal->getUINT32Value(AnimalHeader::internalId) == internalId)
            return animal;
    }
    return nullptr;
}

QString emptyForZero(uint value)
{
    return value == 0 ? QString() : QString::number(value);
}

} // namespace

CsvHitDataSink::CsvHitDataSink(const QString& targetDir, quint64 premisesId, QObject* parent)
    : QObject(parent),
      targetDir(targetDir),
      premisesId(premisesId)
{
}

CsvHitDataSink::~CsvHitDataSink() = default;

bool CsvHitDataSink::write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
                           const DeviceData&)
{
    if (!QFileInfo(targetDir).isDir()) {
        qCWarning(lcCsvHitDataSink) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(lcCsvHitDataSink) << "Using target directory:" << targetDir;

    QSaveFile file(QDir(targetDir).filePath(fileName()));
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcCsvHitDataSink) << "Could not open files for writing.";
        return false;
    }

    bool written = writeLine(file, headerLine());
    int rows = 0;
    for (const DeregistrationEntry& entry : deregistrations.registrations()) {
        RunInterruption::checkPoint();
        const AnimalHeader* record = firstRecordWithInternalId(animals, entry.internalId());
        if (!acceptsAnimal(record))
            continue;
        written = writeLine(file, csvLine(record)) && written;
        ++rows;
    }

    if (rows == 0) {
        // A file of only the header would be refused by the bulk import; an earlier file of that name stays.
        file.cancelWriting();
        qCWarning(lcCsvHitDataSink).noquote()
            << tr("No pending registration announcements for export found on Quorvel.");
        return true;
    }

    if (!written || !file.flush()) {
        qCWarning(lcCsvHitDataSink) << "Could not write animal csv file. " << static_cast<int>(file.error());
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString CsvHitDataSink::dateText(uint deviceSecs)
{
    return DataConverter::toDateString(deviceSecs, systemTimeZone);
}

QString CsvHitDataSink::breedText(quint16 breed)
{
    return emptyForZero(breed);
}

QString CsvHitDataSink::calvingEaseText(quint8 calvingEase)
{
    return emptyForZero(calvingEase);
}

QString CsvHitDataSink::destinationText(quint8 destination)
{
    return emptyForZero(destination);
}

QString CsvHitDataSink::sexCode(quint8 sex)
{
    switch (sex) {
    case 0:
        return QStringLiteral("1");
    case 1:
        return QStringLiteral("2");
    case 2:
        qCWarning(lcCsvHitDataSink) << "Invalid DeviceBirthType: " << 2 << " (Unknown)!";
        return QString();
    default:
        qCWarning(lcCsvHitDataSink) << "Unknown DeviceBirthType: " << int(sex) << "!";
        return QString();
    }
}

QString CsvHitDataSink::multipleBirthCode(quint8 birthType)
{
    if (birthType <= 3)
        return QString::number(birthType + 1);
    qCWarning(lcCsvHitDataSink) << "Unknown DeviceBirthType: " << int(birthType) << "!";
    return QString();
}
