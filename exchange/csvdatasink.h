#pragma once

#include "device/idatasink.h"

#include <QObject>
#include <QString>

#include <vector>

class AnimalHeader;
class QSaveFile;

// The plain CSV export: four semicolon-separated files of animals, assessment scores, body temperatures and body
// weights in the target directory, each named after its kind and the minute of the export.
class CsvDataSink : public QObject, public IDataSink
{
    Q_OBJECT

public:
    CsvDataSink(const QString& targetDir, QObject* parent = nullptr);
    ~CsvDataSink() override;

    // Only the records are exported. True when all four files were written and committed.
    bool write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
               const DeviceData& deviceData) override;

    // The colour of an assessment score: 1 "None", 2 "Green", 4 "Yellow", 6 "Red", 8 "Blue", else empty.
    static QString colourName(quint8 value);
    static const char* colourText(quint8 value);
    // numerator / 10^decimals (decimals 0 to 3) in the general number format with six significant digits, as
    // QString::number(value, 'g', 6) writes it: "38.56", "35", "0.005", "1.23457e+06". Writes the text without a
    // terminator and returns its length, or 0 when the capacity is too small.
    static int writeScaledNumber(qint64 numerator, int decimals, char* out, int capacity);
    // Empty for 0, else the unsigned decimal.
    static QString idText(quint64 id);
    // The "dd-MM-yyyy_HH-mm" stamp of the CSV file names: the local date and time now.
    static QString fileTimeStamp();

private:
    // One of the four files while it is being written; a failed write marks it so that it is discarded.
    struct OutputFile;

    void writeAnimal(AnimalHeader* animal, OutputFile* files) const;
    void writeAnimalRow(AnimalHeader* animal, OutputFile& file) const;
    bool finish(OutputFile& file) const;

    const QString separator = QStringLiteral(";");
    QString targetDir;
};
