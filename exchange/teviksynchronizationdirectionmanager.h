#pragma once

#include "device/isynchronizationdirectionmanager.h"
#include "model/animaldatatevik.h"

#include <QDate>
#include <QObject>

class AnimalHeader;
class TevikDataSourceSettings;

// The feeder's direction policy, answered from its settings row: whether feeder-only animals go onto the device,
// whether device-only animals come into the feeder (within the age limit) or leave the device, and which side's
// farm animal number wins.
class TevikSynchronizationDirectionManager : public QObject, public ISynchronizationDirectionManager<AnimalDataTevik>
{
    Q_OBJECT

public:
    // The settings stay with their owner, the data source.
    TevikSynchronizationDirectionManager(TevikDataSourceSettings* settings, QObject* parent);
    ~TevikSynchronizationDirectionManager() override;

    int getDirectionForSourceOnlyAnimal(AnimalDataTevik* animal) override;
    int getDirectionForDeviceOnlyAnimal(AnimalHeader* header) override;
    int getVisualIdDirection(AnimalDataTevik* animal) override;

    // The local date the age limit counts from; an invalid date (the default) means the date of each question.
    void setToday(const QDate& date) { fixedToday = date; }

    // Device seconds of midnight starting the day today + 1 - maximumAgeDays; limits before 1970 or after the
    // device's last second are clamped to 0 and to the last second.
    static uint ageLimit(const QDate& today, qint64 maximumAgeDays);

private:
    int refusal() const;
    QDate today() const;

    TevikDataSourceSettings* settings;
    QDate fixedToday;
};
