#include "exchange/tevikdatasourcesettings.h"

#include "model/synchronizationdirection.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <limits>

Q_LOGGING_CATEGORY(lcTevikDataSourceSettings, "tevnet.qvSynchronizer.app.tevikdatasourcesettings")

const QString TevikSettingsColumns[SettingsColumnCount] = {
    QStringLiteral("id"),
    QStringLiteral("is_active"),
    QStringLiteral("import_all_animals"),
    QStringLiteral("import_kurvennr"),
    QStringLiteral("import_maximum_age_days"),
    QStringLiteral("export_animals"),
    QStringLiteral("unregister_surplus_downstream"),
    QStringLiteral("direction_tiernummer"),
};

namespace {

// A missing column reads as a null value. Looking the column up first keeps the driver's "unknown field name"
// warning out of the log.
QVariant columnValue(const QSqlQuery& query, TevikSettingsColumn column)
{
    const int index = query.record().indexOf(TevikSettingsColumns[column]);
    return index < 0 ? QVariant() : query.value(index);
}

bool hasColumn(const QSqlQuery& query, TevikSettingsColumn column)
{
    return query.record().indexOf(TevikSettingsColumns[column]) >= 0;
}

} // namespace

TevikDataSourceSettings::TevikDataSourceSettings(QObject* parent) : QObject(parent)
{
}

bool TevikDataSourceSettings::load(QSqlQuery& query)
{
    if (!query.next())
        return false;
    id = columnValue(query, SettingsId).toLongLong();
    isActive = columnValue(query, SettingsIsActive).toBool();
    importAllAnimals = columnValue(query, SettingsImportAllAnimals).toBool();
    exportAnimals = hasColumn(query, SettingsExportAnimals) ? columnValue(query, SettingsExportAnimals).toBool() : true;
    unregisterSurplusDownstream = columnValue(query, SettingsUnregisterSurplusDownstream).toBool();
    importKurvennr = kurvennrFromColumn(columnValue(query, SettingsImportKurvennr).toLongLong());
    importMaximumAgeDays = columnValue(query, SettingsImportMaximumAgeDays).toLongLong();
    if (hasColumn(query, SettingsDirectionTiernummer))
        directionTiernummer = directionFromColumn(columnValue(query, SettingsDirectionTiernummer).toInt());
    return true;
}

int TevikDataSourceSettings::directionFromColumn(int value)
{
    if (value == DirectionUpstream || value == DirectionDownstream)
        return value;
    return DirectionNone;
}

// The curve number goes into every animal the feeder takes from the device. One the field cannot hold would come
// out as another curve's number, so it counts as not set.
qint16 TevikDataSourceSettings::kurvennrFromColumn(qint64 value) const
{
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) {
        qCWarning(lcTevikDataSourceSettings) << "Setting" << TevikSettingsColumns[SettingsImportKurvennr] << value
                                             << "is out of range, new animals get" << noKurvennr;
        return noKurvennr;
    }
    return static_cast<qint16>(value);
}
