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
    return record != nullptr && record->getUINT64Value(1) != 0 && record->getUINT64Value(2) != 0;
}

QString CsvHitBirthDataSink::csvLine(const AnimalHeader* record) const
{
    const QStringList cells = {
        CsvDataSink::idText(getPremisesId()),
        CsvDataSink::idText(record->getUINT64Value(1)),
        dateText(record->getUINT32Value(2)),
        breedText(record->getUINT16Value(0)),
        sexCode(record->getUINT8Value(0)),
        calvingEaseText(record->getUINT8Value(4)),
        destinationText(record->getUINT8Value(5)),
        multipleBirthCode(record->getUINT8Value(2)),
        CsvDataSink::idText(record->getUINT64Value(2)),
    };
    return cells.join(QLatin1Char(';'));
}
