#pragma once

#include "exchange/csvhitdatasink.h"

// Purchase (arrival) notifications ("zugang-"): pending animals without a mother's ear tag.
class CsvPurchasedDataSink : public CsvHitDataSink
{
    Q_OBJECT

public:
    CsvPurchasedDataSink(const QString& targetDir, quint64 premisesId, QObject* parent = nullptr);
    ~CsvPurchasedDataSink() override;

    QString fileName() const override;
    QString headerLine() const override;
    bool acceptsAnimal(const AnimalHeader* record) const override;
    QString csvLine(const AnimalHeader* record) const override;
};
