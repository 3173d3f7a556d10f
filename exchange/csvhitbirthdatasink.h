#pragma once

#include "exchange/csvhitdatasink.h"

// Birth notifications ("hit-geburt-"): pending calves whose mother's ear tag is known.
class CsvHitBirthDataSink : public CsvHitDataSink
{
    Q_OBJECT

public:
    CsvHitBirthDataSink(const QString& targetDir, quint64 premisesId, QObject* parent = nullptr);
    ~CsvHitBirthDataSink() override;

    QString fileName() const override;
    QString headerLine() const override;
    bool acceptsAnimal(const AnimalHeader* record) const override;
    QString csvLine(const AnimalHeader* record) const override;
};
