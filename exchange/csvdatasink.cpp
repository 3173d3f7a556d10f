/*
 * Writes an animal list as four CSV files, one each for animals, ratings, temperatures and
 * weights, all sharing one time stamp. The files are QSaveFiles: they are all opened first, filled
 * row by row, and each is then committed or cancelled in finish. Rows are built as ASCII bytes in
 * a fixed Line buffer, which is cut back to reuse the ID and date cells. Complete rows are
 * gathered in blocks before they are written. Each animal's measurements are loaded only for its
 * own rows and purged afterwards.
 */
#include "exchange/csvdatasink.h"

#include "device/animalheader.h"
#include "device/targetconverter.h"
#include "model/dataconverter.h"
#include "model/runinterruption.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcCsvDataSink, "tevnet.qvSynchronizer.app.csvdatasink")

namespace {

const char* const lineEnd = "\r\n";

// The values index both layouts and the files array, and fileCount sizes both, so a new kind needs
// a layout in the same position.
enum FileKind { animalsFile = 0, ratingsFile, temperaturesFile, weightsFile, fileCount };

struct FileLayout
{
    const char* namePrefix;
    const char* headerLine;
    const char* writeFailure;
};

// Indexed by FileKind: the name prefix, the header row and the warning that finish logs when the
// file cannot be kept.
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

// The rows of one file are collected and handed to the file in blocks of about this size.
const int blockSize = 65536;
// Longer than any row: two 20-digit IDs, a date, a time and four colour names or a number, with separators.
const int maxLineLength = 256;

// One row while it is being put together, as bytes: every cell of these files is ASCII.
class Line
{
public:
    void append(const char* text, int length)
    {
        // The copy is clamped to the room left, so a cell that is too long is cut off rather than
        // written past data; with 250 used, a 10-byte text keeps 6 bytes.
        length = std::min(length, maxLineLength - used);
        std::memcpy(data + used, text, size_t(length));
        used += length;
    }
    void append(const char* text) { append(text, int(std::strlen(text))); }
    void append(const QByteArray& text) { append(text.constData(), text.size()); }
    void separator() { append(";", 1); }
    void unsignedNumber(quint64 value)
    {
        // 20 digits hold the largest quint64, 18446744073709551615.
        char digits[20];
        int count = 0;
        // Fills from the right end of digits, and the do loop writes "0" for 0; for 307 the digits
        // 7, 0 and 3 land in the last three slots and count 3 copies "307".
        do {
            digits[sizeof digits - 1 - count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        append(digits + sizeof digits - count, count);
    }
    // Empty for 0, else the unsigned decimal.
    void id(quint64 value)
    {
        if (value != 0)
            unsignedNumber(value);
    }
    void scaled(qint64 numerator, int decimals)
    {
        // writeScaledNumber returns 0 when the text does not fit, which leaves the row unchanged.
        used += CsvDataSink::writeScaledNumber(numerator, decimals, data + used, maxLineLength - used);
    }
    void dateAndTime(uint deviceSecs)
    {
        used += DataConverter::writeIsoDateAndTime(deviceSecs, systemTimeZone, ';', data + used, maxLineLength - used);
    }
    // Cuts the row back to a kept prefix (the ID cells, or those plus the date cells) so that only
    // the tail is rewritten.
    void truncate(int length) { used = length; }
    int length() const { return used; }
    const char* text() const { return data; }

private:
    char data[maxLineLength];
    int used = 0;
};

} // namespace

struct CsvDataSink::OutputFile
{
    // QSaveFile writes to a temporary file and puts it under the name only on commit.
    QSaveFile file;
    const FileLayout* layout = nullptr;
    QByteArray pending;
    bool writeFailed = false;

    // Lines end in CR LF on every platform, so they are written as bytes and never through text-mode translation.
    void writeLine(const char* text, int length)
    {
        pending.append(text, length);
        pending.append(lineEnd, 2);
        // A block is written once it reaches 64 KiB; finish writes whatever is left.
        if (pending.size() >= blockSize)
            writePending();
    }

    void writePending()
    {
        // After the first short write, later blocks are dropped, because finish cancels a failed
        // file anyway.
        if (!writeFailed && !pending.isEmpty() && file.write(pending) != pending.size())
            writeFailed = true;
        pending.clear();
    }
};

CsvDataSink::CsvDataSink(const QString& targetDir, QObject* parent) : QObject(parent), targetDir(targetDir)
{
}

CsvDataSink::~CsvDataSink() = default;

QString CsvDataSink::colourName(quint8 value)
{
    return QLatin1String(colourText(value));
}

const char* CsvDataSink::colourText(quint8 value)
{
    switch (value) {
    case 1:
        return "None";
    case 2:
        return "Green";
    case 4:
        return "Yellow";
    case 6:
        return "Red";
    case 8:
        return "Blue";
    default:
        return "";
    }
}

int CsvDataSink::writeScaledNumber(qint64 numerator, int decimals, char* out, int capacity)
{
    static const qint64 powers[] = {1, 10, 100, 1000};
    char text[32];
    int length = 0;
    // Below a million the value has at most six significant digits: the exact decimal is the general form. Larger
    // ones need rounding, which is left to the number formatter.
    if (numerator >= 0 && numerator < 1000000 && decimals >= 0 && decimals <= 3) {
        // Example: 3856 with 2 decimals gives integral 38 and fraction 56, written "38.56"; 5 with
        // 3 decimals gives 0 and 5.
        const qint64 integral = numerator / powers[decimals];
        qint64 fraction = numerator % powers[decimals];
        length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(integral));
        if (fraction != 0) {
            int digits = decimals;
            // Trailing zeros of the fraction are dropped, and each one lowers the digit count:
            // 3850 with 2 decimals has fraction 50, which becomes 5 with one digit, so "38.5". The
            // zero padding keeps leading zeros, so 5 with 3 decimals prints "0.005". The loop ends
            // because the fraction is nonzero.
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
            length += std::snprintf(text + length, sizeof text - size_t(length), ".%0*lld", digits,
                                    static_cast<long long>(fraction));
        }
    } else {
        // decimals is clamped to 0 to 3 here, so the index stays inside powers even when the
        // caller passes a value outside that range.
        const double value = double(numerator) / double(powers[std::min(std::max(decimals, 0), 3)]);
        const QByteArray general = QString::number(value, 'g', 6).toLatin1();
        length = std::min(general.size(), int(sizeof text));
        std::memcpy(text, general.constData(), size_t(length));
    }
    // Nothing is written when the text does not fit, and the caller adds 0 to its length.
    if (length > capacity)
        return 0;
    std::memcpy(out, text, size_t(length));
    return length;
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
        qCWarning(lcCsvDataSink) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(lcCsvDataSink) << "Using target directory:" << targetDir;

    // One time stamp for all four names, so that the files of one export belong together.
    const QString timeStamp = fileTimeStamp();
    const QDir directory(targetDir);
    OutputFile files[fileCount];
    // Each file gets its layout and a name made of the prefix, the "dd-MM-yyyy_HH-mm" stamp and
    // ".csv".
    for (int kind = 0; kind < fileCount; ++kind) {
        files[kind].layout = &layouts[kind];
        files[kind].file.setFileName(
            directory.filePath(QLatin1String(layouts[kind].namePrefix) + timeStamp + QStringLiteral(".csv")));
    }

    for (OutputFile& output : files) {
        // If any one of the four cannot be opened, every file is cancelled, so no partial set is
        // created.
        if (!output.file.open(QIODevice::WriteOnly)) {
            qCWarning(lcCsvDataSink) << "Could not open files for writing.";
            for (OutputFile& opened : files)
                opened.file.cancelWriting();
            return false;
        }
    }

    for (OutputFile& output : files)
        output.writeLine(output.layout->headerLine, int(std::strlen(output.layout->headerLine)));

    // checkPoint gives an interruption a chance to end the export between animals; null entries
    // are skipped.
    for (AnimalHeader* animal : animals) {
        RunInterruption::checkPoint();
        if (animal != nullptr)
            writeAnimal(animal, files);
    }

    bool allCommitted = true;
    // finish runs for every file even after one fails, so each file is either committed or
    // cancelled.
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

    writeAnimalRow(animal, files[animalsFile]);

    Line line;
    // The two ID cells begin every ratings, temperature and weight row, so they are built once and
    // kept by truncate.
    line.id(animal->getUINT64Value(AnimalHeader::naisId));
    line.separator();
    line.unsignedNumber(animal->getUINT32Value(AnimalHeader::visualId));
    line.separator();
    const int idCellsLength = line.length();
    bool ok = false;
    // lastDataset and previousDataset walk the datasets backwards; the loop ends when ok turns
    // false.
    for (dataset_t dataset = animal->lastDataset(&ok); ok; dataset = animal->previousDataset(&ok)) {
        line.truncate(idCellsLength);
        line.dateAndTime(dataset.timestamp);
        const int dateTimeCellsLength = line.length();
        // A zero condition score marks a dataset without an assessment. Otherwise all four scores
        // go out as colour names, and unknown ones become empty cells.
        if (dataset.appearanceAssessment != 0) {
            for (quint8 score : {dataset.appearanceAssessment, dataset.feedAssessment, dataset.faecesAssessment,
                                 dataset.respiratoryAssessment}) {
                line.separator();
                line.append(colourText(score));
            }
            files[ratingsFile].writeLine(line.text(), line.length());
        }
        if (dataset.temperature != 0) {
            // Cuts the row back to the date and time cells, dropping any score cells that the
            // ratings row added.
            line.truncate(dateTimeCellsLength);
            line.separator();
            // Two decimals: 3856 is written "38.56".
            line.scaled(dataset.temperature, 2);
            files[temperaturesFile].writeLine(line.text(), line.length());
        }
        // Three decimals: 45500 is written "45.5", since the fraction 500 is reduced to 5.
        if (dataset.bodyWeight > 0) {
            line.truncate(dateTimeCellsLength);
            line.separator();
            line.scaled(dataset.bodyWeight, 3);
            files[weightsFile].writeLine(line.text(), line.length());
        }
    }

    if (loadedHere)
        animal->purgeDatasetsInMemory();
}

void CsvDataSink::writeAnimalRow(AnimalHeader* animal, OutputFile& file) const
{
    Line line;
    line.id(animal->getUINT64Value(AnimalHeader::naisId));
    line.separator();
    line.unsignedNumber(animal->getUINT32Value(AnimalHeader::visualId));
    line.separator();
    line.id(animal->getUINT64Value(AnimalHeader::rfid));
    line.separator();
    line.dateAndTime(animal->getUINT32Value(AnimalHeader::dateOfBirth));
    // The ISO date and time is written, then the time and its separator are cut off, which leaves
    // only the date cell.
    line.truncate(line.length() - DataConverter::isoTimeLength - 1);
    line.separator();
    line.append(TargetConverter::genderToString(animal->getUINT8Value(AnimalHeader::gender)).toLatin1());
    line.separator();
    const int birthWeight = animal->getWeightAtBirth();
    // A negative birth weight leaves the last cell empty.
    if (birthWeight >= 0)
        line.scaled(birthWeight, 3);
    file.writeLine(line.text(), line.length());
}

// A file that could not be written completely is discarded, so that no truncated export is left behind.
bool CsvDataSink::finish(OutputFile& output) const
{
    // The last partial block is written before the failure check.
    output.writePending();
    if (output.writeFailed || !output.file.flush()) {
        qCWarning(lcCsvDataSink) << output.layout->writeFailure << static_cast<int>(output.file.error());
        output.file.cancelWriting();
    }
    // After cancelWriting, commit returns false, so a discarded file makes write return false.
    return output.file.commit();
}
