#pragma once

#include "device/idatasink.h"

#include <QObject>
#include <QString>

#include <vector>

class AnimalHeader;
class QTemporaryFile;

// The write procedure of the HI-Tier bulk-notification CSV files: one row per pending registration whose device
// record the concrete sink accepts. The concrete sinks give the file name, the header line, the choice of animals
// and the row.
class CsvHitDataSink : public QObject, public IDataSink
{
    Q_OBJECT

public:
    CsvHitDataSink(const QString& targetDir, quint64 premisesId, QObject* parent = nullptr);
    ~CsvHitDataSink() override;

    // Reads the records and the registrations list. True when the file was written, and also when no animal was
    // accepted: then no file is written. An existing file is never replaced: the new one takes the first free
    // numbered name (numberedFileName).
    bool write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
               const DeviceData& deviceData) override;

    // The file's name inside the target directory.
    virtual QString fileName() const = 0;
    virtual QString headerLine() const = 0;
    // Whether a pending animal belongs in this file; a null record never does.
    virtual bool acceptsAnimal(const AnimalHeader* record) const = 0;
    // One row, fields joined by ";", without line end.
    virtual QString csvLine(const AnimalHeader* record) const = 0;

    // Cell texts shared by both files; each depends on its argument alone (ID cells: CsvDataSink::idText).
    // "dd.MM.yyyy" of the device time in the system time zone.
    static QString dateText(uint deviceSecs);
    static QString breedText(quint16 breed);
    static QString calvingEaseText(quint8 calvingEase);
    static QString destinationText(quint8 destination);
    // The device's sex as HI-Tier's code: 0 (male) "1", 1 (female) "2"; anything else is empty and reported.
    static QString sexCode(quint8 sex);
    // The device's birth type 0 to 3 (single birth up to quadruplets) as HI-Tier's code "1" to "4".
    static QString multipleBirthCode(quint8 birthType);

    // The name of the file when earlier files hold the first number - 1 names: "hit-geburt-…_11-17.csv", then
    // "hit-geburt-…_11-17-2.csv", ...; the prefix stays, the number goes before ".csv".
    static QString numberedFileName(const QString& name, int number);

protected:
    quint64 getPremisesId() const { return premisesId; }

private:
    bool placeUnderFreeName(QTemporaryFile& file, const QString& name) const;

    QString targetDir;
    quint64 premisesId;
};
