#pragma once

#include "model/animaldatatevik.h"
#include "model/idatasource.h"
#include "model/ratingdatatevik.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QSqlError;
class QSqlQuery;
class TevikDataSourceParameters;
class TevikDataSourceSettings;
class TevikDataSourceStatement;
class TevikSynchronizationDirectionManager;

// The columns of rest.animal, in the table's order.
enum TevikAnimalColumn : int {
    AnimalTiereId = 0,
    AnimalResponderNr,
    AnimalEinstalldatum,
    AnimalKurvennr,
    AnimalTierNr,
    AnimalHerdbuchNr,
    AnimalLaendercode,
    AnimalGeburtsdatum,
    AnimalBoxId,
    AnimalScore,
    AnimalTiergruppenId,
    AnimalOhrmarkenId,
    AnimalNoteFutter,
    AnimalIdMother,
    AnimalCalvingEase,
    AnimalBreed,
    AnimalDestinationOfCalf,
    AnimalMultiple,
    AnimalSex,
    AnimalReasonOfLeaving,
    AnimalIsPerished,
    AnimalAnimalType,
    AnimalColumnCount
};
extern const QString TevikAnimalColumns[AnimalColumnCount];

// The calf feeder's PostgreSQL database as a data source: its animals and their measurements are loaded for the
// merge with the device, and what the merge created or changed is written back. The connection is Qt's default
// one; the login comes from TEVIK_DB_USER and TEVIK_DB_PW and is never logged.
class TevikDataSource : public QObject, public IDataSource<AnimalDataTevik, RatingDataTevik>
{
    Q_OBJECT

public:
    // The key of the PostgreSQL advisory lock that a run holds on the feeder database from its load to its end:
    // "qvSync" in ASCII.
    static constexpr qint64 feederLockKey = 0x71765379'6e63;

    TevikDataSource(const QString& host, int port, const QString& databaseName, QObject* parent);
    ~TevikDataSource() override;

    // Takes the feeder lock first: one run at a time merges into one feeder database. False, with a warning, when
    // another run holds it, when the settings table cannot be read, or when a query fails.
    bool loadAnimals() override;
    // Writes the animals the merge marked new or modified and every rating not yet stored. Each animal's row and
    // its ratings are one transaction. False when any of them could not be written.
    virtual bool save();

    // The direction policy of the settings row; the data source owns it.
    TevikSynchronizationDirectionManager* createDirectionManager();

    const TevikDataSourceSettings* getSettings() const { return settings; }

    bool readAnimals(std::vector<AnimalDataTevik*>& animals, QSqlQuery& query);
    // refusedValues, when given, counts the ratings with a temperature or weight that is no valid value.
    std::map<uint, std::unique_ptr<RatingDataTevik>> readRatings(QSqlQuery& query, int* refusedValues = nullptr);

    bool insertAnimal(AnimalDataTevik* animal);
    bool updateAnimal(AnimalDataTevik* animal);
    // The rows of the ratings' measurements, several rows to one statement.
    bool insertRatings(qint64 tiereId, const std::vector<RatingDataTevik*>& ratings);

    // The session runs in UTC, so that stored times are the device's wall-clock times whatever the server's zone,
    // and the server gives up a session whose computer went away within minutes (it holds the feeder lock).
    // Unless PGCONNECT_TIMEOUT says otherwise, a connection that is not made within a few seconds fails: a server
    // that takes the connection and never answers would otherwise keep the run (and the device) waiting for ever.
    static QString connectOptions();

private:
    enum class SettingsState { NotRead, Read, Failed };

    void readSettings();
    bool takeFeederLock();
    // One animal's ratings, by the rating query prepared for the load.
    bool readRatingsOf(AnimalDataTevik* animal, QSqlQuery& query, bool prepared);
    bool saveAnimal(AnimalDataTevik* animal);
    bool writeAnimalRow(AnimalDataTevik* animal);
    // The rows of one measurement table: its single-row insert and the values of every row.
    struct RatingRows
    {
        const char* statement;
        TevikDataSourceParameters* values;
        const char* insertedMessage;
    };
    static constexpr int ratingTableCount = 3;
    bool insertRatingRows(const RatingRows (&tables)[ratingTableCount]);
    void keepOnlyRatingStatements(const std::vector<std::pair<const char*, int>>& needed);
    TevikDataSourceStatement& ratingStatement(const char* statement, int rows);
    bool execReporting(QSqlQuery& query, bool prepared);
    bool beginTransaction();
    void rollBackTransaction();
    bool commitTransaction();
    void warnAbout(const QSqlError& error) const;

    TevikDataSourceSettings* settings;
    SettingsState settingsState = SettingsState::NotRead;
    bool transactionOpen = false;
    // The multi-row inserts of the running save, prepared on the server, by single-row statement and number of rows.
    std::map<std::pair<const char*, int>, std::unique_ptr<TevikDataSourceStatement>> ratingStatements;
};
