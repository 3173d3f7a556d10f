#pragma once

#include "model/synchronizationdirection.h"

#include <QObject>
#include <QString>

class QSqlQuery;

// The columns of the feeder's settings row, in the order the row is described to the feeder's staff.
enum TevikSettingsColumn : int {
    SettingsId = 0,
    SettingsIsActive,
    SettingsImportAllAnimals,
    SettingsImportKurvennr,
    SettingsImportMaximumAgeDays,
    SettingsExportAnimals,
    SettingsUnregisterSurplusDownstream,
    SettingsDirectionTiernummer,
    SettingsColumnCount
};
extern const QString TevikSettingsColumns[SettingsColumnCount];

// The feeder's synchronisation settings: one row of terminal_2017.quorvel_konfiguration, read once per run. The
// defaults hold when the row or a column is missing.
class TevikDataSourceSettings : public QObject
{
    Q_OBJECT

public:
    explicit TevikDataSourceSettings(QObject* parent);

    // Reads the first row of the executed query; false, with every field unchanged, when there is none.
    bool load(QSqlQuery& query);

    qint64 getId() const { return id; }
    void setId(qint64 value) { id = value; }
    bool getIsActive() const { return isActive; }
    void setIsActive(bool value) { isActive = value; }
    bool getExportAnimals() const { return exportAnimals; }
    void setExportAnimals(bool value) { exportAnimals = value; }
    bool getUnregisterSurplusDownstream() const { return unregisterSurplusDownstream; }
    void setUnregisterSurplusDownstream(bool value) { unregisterSurplusDownstream = value; }
    bool getImportAllAnimals() const { return importAllAnimals; }
    void setImportAllAnimals(bool value) { importAllAnimals = value; }
    qint16 getImportKurvennr() const { return importKurvennr; }
    void setImportKurvennr(qint16 value) { importKurvennr = value; }
    qint64 getImportMaximumAgeDays() const { return importMaximumAgeDays; }
    void setImportMaximumAgeDays(qint64 value) { importMaximumAgeDays = value; }
    int getDirectionTiernummer() const { return directionTiernummer; }
    void setDirectionTiernummer(int value) { directionTiernummer = value; }

    static constexpr qint16 noKurvennr = -1;

private:
    static int directionFromColumn(int value);
    qint16 kurvennrFromColumn(qint64 value) const;

    qint64 id = -1;
    bool isActive = false;
    bool exportAnimals = true;
    bool unregisterSurplusDownstream = false;
    bool importAllAnimals = false;
    qint16 importKurvennr = noKurvennr;
    qint64 importMaximumAgeDays = -1;
    int directionTiernummer = DirectionDownstream;
};
