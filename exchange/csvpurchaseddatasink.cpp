/*
 * Supplies the arrival variant of the HI-Tier export to the base class's write procedure: the
 * "zugang-" file name with the minute stamp, a fixed header and one row per accepted record. Rows
 * give the calf's ID, today's date as the arrival, the birth date, the codes and the premises
 * number last.
 */
#include "exchange/csvpurchaseddatasink.h"

#include "device/animalheader.h"
#include "exchange/csvdatasink.h"

#include <QDateTime>

CsvPurchasedDataSink::CsvPurchasedDataSink(const QString& targetDir, quint64 premisesId, QObject* parent)
    : CsvHitDataSink(targetDir, premisesId, parent)
{
}

CsvPurchasedDataSink::~CsvPurchasedDataSink() = default;

QString CsvPurchasedDataSink::fileName() const
{
    return QStringLiteral("zugang-") + CsvDataSink::fileTimeStamp() + QStringLiteral(".csv");
}

QString CsvPurchasedDataSink::headerLine() const
{
    return QStringLiteral("LOM;ZUGA_DAT;Geburtsdatum;Geschlecht;Nutzung;Rasse;BNR15");
}

bool CsvPurchasedDataSink::acceptsAnimal(const AnimalHeader* record) const
{
    // This test accepts records with a calf ID and no mother ID. The birth sink's test requires
    // both, so each record with a calf ID goes into exactly one of the two files.
    return record != nullptr && record->getUINT64Value(AnimalHeader::naisId) != 0
           && record->getUINT64Value(AnimalHeader::naisIdMother) == 0;
}

QString CsvPurchasedDataSink::csvLine(const AnimalHeader* record) const
{
    // The true UTC seconds read as a device time: the arrival date is today's date in UTC, not the local one.
    const uint now = static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    const QStringList cells = {
        CsvDataSink::idText(record->getUINT64Value(AnimalHeader::naisId)),
        dateText(now),
        dateText(record->getUINT32Value(AnimalHeader::dateOfBirth)),
        sexCode(record->getUINT8Value(AnimalHeader::gender)),
        destinationText(record->getUINT8Value(AnimalHeader::destinationOfCalf)),
        breedText(record->getUINT16Value(AnimalHeader::breed)),
        CsvDataSink::idText(getPremisesId()),
    };
    return cells.join(QLatin1Char(';'));
}
