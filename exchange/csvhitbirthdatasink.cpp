/*
 * Supplies the birth variant of the HI-Tier export to the base class's write procedure: the
 * "hit-geburt-" file name with the minute stamp, a fixed header and one row per accepted record.
 * Only records with both a calf ID and a mother ID are accepted, so csvLine never sees a record
 * without them.
 */
#include "exchange/csvhitbirthdatasink.h"

#include "device/animalheader.h"
#include "exchange/csvdatasink.h"

CsvHitBirthDataSink::CsvHitBirthDataSink(const QString& targetDir, quint64 premisesId, QObject* parent)
    : CsvHitDataSink(targetDir, premisesId, parent)
{
}

CsvHitBirthDataSink::~CsvHitBirthDataSink() = default;

QString CsvHitBirthDataSink::fileName() const
{
    return QStringLiteral("hit-geburt-") + CsvDataSink::fileTimeStamp() + QStringLiteral(".csv");
}

QString CsvHitBirthDataSink::headerLine() const
{
    return QStringLiteral("BNR15;LOM;GEB_DATR;RASSE;GESCHL_R;GEB_VERL;VERBLEIB;MEHRLADR;LOM_MUT");
}

bool CsvHitBirthDataSink::acceptsAnimal(const AnimalHeader* record) const
{
    return record != nullptr && record->getUINT64Value(AnimalHeader::naisId) != 0
           && record->getUINT64Value(AnimalHeader::naisIdMother) != 0;
}

QString CsvHitBirthDataSink::csvLine(const AnimalHeader* record) const
{
    // The cells follow the header's order, from the premises number to the mother's ID; a zero ID
    // or code gives an empty cell.
    const QStringList cells = {
        CsvDataSink::idText(getPremisesId()),
        CsvDataSink::idText(record->getUINT64Value(AnimalHeader::naisId)),
        dateText(record->getUINT32Value(AnimalHeader::dateOfBirth)),
        breedText(record->getUINT16Value(AnimalHeader::breed)),
        sexCode(record->getUINT8Value(AnimalHeader::gender)),
        calvingEaseText(record->getUINT8Value(AnimalHeader::calvingEase)),
        destinationText(record->getUINT8Value(AnimalHeader::destinationOfCalf)),
        multipleBirthCode(record->getUINT8Value(AnimalHeader::birthType)),
        CsvDataSink::idText(record->getUINT64Value(AnimalHeader::naisIdMother)),
    };
    return cells.join(QLatin1Char(';'));
}
