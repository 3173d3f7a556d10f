#include "exchange/tevikdatasource.h"

#include "exchange/tevikdatasourceparameters.h"
#include "exchange/tevikdatasourcepipeline.h"
#include "exchange/tevikdatasourcesettings.h"
#include "exchange/tevikdatasourcestatement.h"
#include "exchange/teviksynchronizationdirectionmanager.h"
#include "model/dataconverter.h"

#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcTevikDataSource, "tevnet.qvSynchronizer.app.tevikdatasource")

const QString TevikAnimalColumns[AnimalColumnCount] = {
    QStringLiteral("tiere_id"),
    QStringLiteral("responder_nr"),
    QStringLiteral("einstalldatum"),
    QStringLiteral("kurvennr"),
    QStringLiteral("tier_nr"),
    QStringLiteral("herdbuch_nr"),
    QStringLiteral("laendercode"),
    QStringLiteral("geburtsdatum"),
    QStringLiteral("box_id"),
    QStringLiteral("score"),
    QStringLiteral("tiergruppen_id"),
    QStringLiteral("ohrmarken_id"),
    QStringLiteral("note_futter"),
    QStringLiteral("animal_id_mother"),
    QStringLiteral("calving_ease"),
    QStringLiteral("breed"),
    QStringLiteral("destination_of_calf"),
    QStringLiteral("multiple"),
    QStringLiteral("sex"),
    QStringLiteral("reason_of_leaving"),
    QStringLiteral("is_perished"),
    QStringLiteral("animal_type"),
};

namespace {

const char* const userVariable = "TEVIK_DB_USER";
const char* const passwordVariable = "TEVIK_DB_PW";
// A feeder on the farm's network answers within milliseconds; the connection is tried twice before a load fails.
const int defaultConnectTimeoutSeconds = 10;

// The transponder number is stored split: the country part and the twelve digits of the animal.
const quint64 transponderCountryFactor = 1000000000000ULL;

// What the feeder's measurement rows name as their instrument.
const int temperatureInstrument = 10;
const int weightInstrument = 13;

const int centidegreesPerDegree = 100;
const int gramsPerKilogram = 1000;

// Types the feeder knows; the model's -1 and anything else have no feeder value.
const int lowestAnimalType = 0;
const int highestAnimalType = 2;
const int noAnimalType = -1;
const int undeterminedSex = 2;

const char* const animalQueryText = "SELECT * FROM rest.animal ORDER BY ";
const char* const settingsQueryText = "SELECT * FROM terminal_2017.quorvel_konfiguration WHERE id = 0;";

const char* const ratingQueryText =
    "WITH ratings AS ( SELECT tiere_id, zeitstempel FROM rest.body_temperature WHERE tiere_id = ? UNION SELECT "
    "tiere_id, zeitstempel FROM rest.body_weight WHERE tiere_id = ? UNION SELECT tiere_id, zeitstempel FROM "
    "rest.quorvel_score WHERE tiere_id  = ?) SELECT COALESCE(bt.zeitstempel, bw.zeitstempel, qs.zeitstempel) AS "
    "zeitstempel, bt.messwert_norm AS temperatur, bw.messwert_norm AS gewicht, bt.bewertung, qs.appearance, qs.feed, "
    "qs.faeces, qs.respiratory, qs.navel, qs.colostrum FROM ratings ra LEFT JOIN rest.body_temperature bt ON "
    "ra.tiere_id = bt.tiere_id AND ra.zeitstempel = bt.zeitstempel LEFT JOIN rest.body_weight bw ON ra.tiere_id = "
    "bw.tiere_id AND ra.zeitstempel = bw.zeitstempel LEFT JOIN rest.quorvel_score qs ON ra.tiere_id = qs.tiere_id AND "
    "ra.zeitstempel = qs.zeitstempel ORDER BY zeitstempel;";
// The animal's row id is bound once for each of the three measurement tables.
const int ratingQueryIdPlaces = 3;
// The rating query's first three columns are read by position.
enum RatingQueryColumn : int { RatingZeitstempel = 0, RatingTemperatur, RatingGewicht };

const char* const insertAnimalText =
    "INSERT INTO rest.animal(responder_nr, einstalldatum, kurvennr, tier_nr, laendercode, geburtsdatum, ohrmarken_id, "
    "animal_id_mother, calving_ease, breed, destination_of_calf, multiple, sex, reason_of_leaving, is_perished, "
    "animal_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING *";
const char* const insertTemperatureText =
    "INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messsession_id, messinstrument_id, messwert_orig, "
    "einheit_orig, messwert_norm, bewertung) VALUES (?,?,?,?,?,?,?,?);";
const char* const insertWeightText =
    "INSERT INTO rest.body_weight(zeitstempel, tiere_id, messsession_id, messinstrument_id, messwert_orig, "
    "einheit_orig, messwert_norm) VALUES (?,?,?,?,?,?,?);";
const char* const insertScoreText =
    "INSERT INTO rest.quorvel_score(zeitstempel, tiere_id, messsession_id, appearance, feed, faeces, respiratory, "
    "navel, colostrum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";

// Rows of one measurement table that go in with one statement: far below the server's limit of 65535 values bound
// to one statement, with the widest table's nine columns.
const std::size_t ratingRowsPerStatement = 1000;
// Prepared statements kept on the server during a save: one full and a few shorter ones for each table.
const std::size_t maximumRatingStatements = 12;

std::size_t placeholdersIn(const char* statement)
{
    return static_cast<std::size_t>(std::count(statement, statement + std::strlen(statement), '?'));
}

// The insert of `rows` rows, made from the single-row statement: its column list, then its one row's placeholders
// once for each row, numbered $1, $2, ... across the rows as the server's prepared statements name them.
QByteArray multiRowStatement(const char* singleRow, int rows)
{
    const QByteArray text(singleRow);
    const int valuesAt = text.lastIndexOf("VALUES");
    const int rowStart = text.indexOf('(', valuesAt);
    const int rowEnd = text.indexOf(')', rowStart) + 1;
    const QByteArray row = text.mid(rowStart, rowEnd - rowStart);
    QByteArray statement = text.left(rowStart);
    statement.reserve(statement.size() + rows * (row.size() * 4 + 2) + 1);
    int parameter = 0;
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            statement += ", ";
        for (const char c : row) {
            if (c == '?')
                statement += '$' + QByteArray::number(++parameter);
            else
                statement += c;
        }
    }
    statement += ';';
    return statement;
}

// The columns the update writes. is_perished stays as the feeder has it: the program never reads it, so writing
// it would erase the feeder's record of a dead animal.
const TevikAnimalColumn updatedColumns[] = {
    AnimalTierNr,   AnimalOhrmarkenId, AnimalIdMother,        AnimalCalvingEase, AnimalBreed, AnimalDestinationOfCalf,
    AnimalMultiple, AnimalSex,         AnimalReasonOfLeaving, AnimalAnimalType};

QSqlDatabase defaultConnection()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

QVariant nullableId(quint64 value)
{
    return value == 0 ? QVariant(QVariant::LongLong) : QVariant(value);
}

// The national numbers and codes, in the order both the insert and the update write them.
void bindCodeValues(QSqlQuery& query, const AnimalDataTevik& animal)
{
    query.addBindValue(nullableId(animal.getNaisId()));
    query.addBindValue(nullableId(animal.getNaisIdMother()));
    query.addBindValue(animal.getCalvingEase());
    query.addBindValue(animal.getBreed());
    query.addBindValue(animal.getDestinationOfCalf());
    query.addBindValue(animal.getBirthType());
    query.addBindValue(animal.getGender());
    query.addBindValue(animal.getReasonOfLeaving());
}

QVariant feederAnimalType(int animalType)
{
    if (animalType < lowestAnimalType || animalType > highestAnimalType)
        return QVariant(QVariant::Int);
    return QVariant(animalType);
}

uint deviceSecondsOf(const QVariant& value)
{
    return value.isNull() ? 0 : DataConverter::toDeviceSeconds(value.toDateTime());
}

// A measured value in device units (1/100 degree, gram), or 0 (none) when the column is NULL. A value that is no
// finite number, is negative or does not fit the device's field is also none, and marks the rating as refused:
// it is checked before any conversion, so that it can never come out as another, plausible looking value.
qint64 deviceUnits(const QVariant& column, int unitsPerWhole, qint64 maximum, bool* refused)
{
    if (column.isNull())
        return 0;
    bool isNumber = false;
    const double value = column.toDouble(&isNumber);
    const double units = value * unitsPerWhole;
    if (!isNumber || !std::isfinite(units) || units < 0 || units >= static_cast<double>(maximum) + 0.5) {
        *refused = true;
        return 0;
    }
    return qRound64(units);
}

quint16 temperatureOf(const QVariant& degrees, bool* refused)
{
    return static_cast<quint16>(
        deviceUnits(degrees, centidegreesPerDegree, std::numeric_limits<quint16>::max(), refused));
}

int weightOf(const QVariant& kilograms, bool* refused)
{
    return static_cast<int>(deviceUnits(kilograms, gramsPerKilogram, std::numeric_limits<int>::max(), refused));
}

// The positions of the animal columns in one result; a missing column reads as a null value.
class AnimalRow
{
public:
    explicit AnimalRow(const QSqlQuery& query) : query(query)
    {
        const QSqlRecord record = query.record();
        for (int column = 0; column < AnimalColumnCount; ++column)
            positions[column] = record.indexOf(TevikAnimalColumns[column]);
    }

    QVariant value(TevikAnimalColumn column) const
    {
        return positions[column] < 0 ? QVariant() : query.value(positions[column]);
    }

private:
    const QSqlQuery& query;
    int positions[AnimalColumnCount];
};

AnimalDataTevik* animalFromRow(const AnimalRow& row)
{
    AnimalDataTevik* animal = new AnimalDataTevik();
    const QVariant animalType = row.value(AnimalAnimalType);
    const uint typeRead = animalType.toUInt();
    animal->setAnimalType(!animalType.isNull() && typeRead <= static_cast<uint>(highestAnimalType)
                              ? static_cast<int>(typeRead)
                              : noAnimalType);
    animal->setBirthType(row.value(AnimalMultiple).toInt());
    animal->setDateOfBirth(deviceSecondsOf(row.value(AnimalGeburtsdatum)));
    const QVariant sex = row.value(AnimalSex);
    animal->setGender(sex.isNull() ? undeterminedSex : sex.toInt());
    animal->setVisualID(row.value(AnimalTierNr).toUInt());
    const quint64 country = row.value(AnimalLaendercode).toUInt();
    animal->setRfidID(country * transponderCountryFactor + row.value(AnimalResponderNr).toULongLong());
    animal->setDatabaseId(row.value(AnimalTiereId).toLongLong());
    animal->setNaisId(row.value(AnimalOhrmarkenId).toULongLong());
    animal->setNaisIdMother(row.value(AnimalIdMother).toULongLong());
    animal->setCalvingEase(row.value(AnimalCalvingEase).toInt());
    animal->setDestinationOfCalf(row.value(AnimalDestinationOfCalf).toInt());
    animal->setBreed(row.value(AnimalBreed).toInt());
    animal->setReasonOfLeaving(row.value(AnimalReasonOfLeaving).toInt());
    animal->setIsRegistered(true);
    animal->setIsAlarm(false);
    animal->setIsControl(false);
    animal->setIsFever(false);
    animal->setIsWatch(false);
    animal->setGroupID(0);
    animal->setLocation(0);
    return animal;
}

RatingDataTevik* ratingFromRow(const QSqlQuery& query, bool* refusedValue)
{
    RatingDataTevik* rating = new RatingDataTevik();
    rating->setTimestamp(deviceSecondsOf(query.value(RatingZeitstempel)));
    rating->setTemperature(temperatureOf(query.value(RatingTemperatur), refusedValue));
    rating->setWeight(weightOf(query.value(RatingGewicht), refusedValue));
    rating->setRatingTemperature(query.value(QStringLiteral("bewertung")).toInt());
    rating->setAppearanceAssessment(query.value(QStringLiteral("appearance")).toInt());
    rating->setFeedAssessment(query.value(QStringLiteral("feed")).toInt());
    rating->setFaecesAssessment(query.value(QStringLiteral("faeces")).toInt());
    rating->setRespiratoryAssessment(query.value(QStringLiteral("respiratory")).toInt());
    rating->setStored(true);
    return rating;
}

// The server's messages name the login ("password authentication failed for user "..."), which must not reach
// the console or the log.
QString withoutCredentials(QString text)
{
    const QSqlDatabase connection = defaultConnection();
    const QString user = connection.userName();
    const QString password = connection.password();
    if (!user.isEmpty())
        text.replace(QLatin1Char('"') + user + QLatin1Char('"'), QStringLiteral("\"...\""));
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("..."));
    return text;
}

} // namespace

TevikDataSource::TevikDataSource(const QString& host, int port, const QString& databaseName, QObject* parent)
    : QObject(parent),
      settings(nullptr)
{
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    connection.setHostName(host);
    connection.setPort(port);
    connection.setDatabaseName(databaseName);
    connection.setUserName(qEnvironmentVariable(userVariable));
    connection.setPassword(qEnvironmentVariable(passwordVariable));
    connection.setConnectOptions(connectOptions());
    settings = new TevikDataSourceSettings(this);
    // A connection that does not open is reported by loadAnimals, which tries again.
    if (!connection.open())
        return;
    readSettings();
}

TevikDataSource::~TevikDataSource()
{
    qCDebug(lcTevikDataSource) << "~TevikDataSource() called.";
    ratingStatements.clear();
    defaultConnection().close();
}

QString TevikDataSource::connectOptions()
{
    // The server probes an idle session within about two minutes: a run that lost its computer (a power cut) must
    // not hold the feeder's lock for the hours of the system's default keep-alive.
    QString options = QStringLiteral("options='-c TimeZone=UTC -c tcp_keepalives_idle=60 -c tcp_keepalives_interval=10 "
                                     "-c tcp_keepalives_count=6'");
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        options += QStringLiteral(";connect_timeout=%1").arg(defaultConnectTimeoutSeconds);
    return options;
}

// A settings table that cannot be read fails the load: running on with the defaults would create animals on the
// device and overwrite farm numbers against what the feeder says. A missing row keeps the defaults.
void TevikDataSource::readSettings()
{
    QSqlQuery query;
    query.exec(QLatin1String(settingsQueryText));
    if (query.lastError().type() != QSqlError::NoError) {
        warnAbout(query.lastError());
        settingsState = SettingsState::Failed;
        return;
    }
    settings->load(query);
    settingsState = SettingsState::Read;
}

TevikSynchronizationDirectionManager* TevikDataSource::createDirectionManager()
{
    return new TevikSynchronizationDirectionManager(settings, this);
}

void TevikDataSource::warnAbout(const QSqlError& error) const
{
    const QSqlError shown(withoutCredentials(error.driverText()), withoutCredentials(error.databaseText()),
                          error.type(), error.nativeErrorCode());
    qCWarning(lcTevikDataSource) << shown;
}

// A statement whose preparation failed is not executed: its warning carries what the server said to the
// preparation (a missing table, a missing column), which an execution would only hide behind an error of its own.
// A failed statement ends an open transaction at once: the server ignores everything after it, even the release of
// the failed statement itself, until the rollback.
bool TevikDataSource::execReporting(QSqlQuery& query, bool prepared)
{
    if (prepared && query.exec() && query.lastError().type() == QSqlError::NoError)
        return true;
    warnAbout(query.lastError());
    rollBackTransaction();
    return false;
}

bool TevikDataSource::beginTransaction()
{
    QSqlDatabase connection = defaultConnection();
    transactionOpen = connection.transaction();
    if (!transactionOpen)
        warnAbout(connection.lastError());
    return transactionOpen;
}

void TevikDataSource::rollBackTransaction()
{
    if (!transactionOpen)
        return;
    transactionOpen = false;
    QSqlDatabase connection = defaultConnection();
    if (!connection.rollback())
        warnAbout(connection.lastError());
}

bool TevikDataSource::commitTransaction()
{
    transactionOpen = false;
    QSqlDatabase connection = defaultConnection();
    if (connection.commit())
        return true;
    warnAbout(connection.lastError());
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

bool TevikDataSource::loadAnimals()
{
    QSqlDatabase connection = defaultConnection();
    if (!connection.open()) {
        warnAbout(connection.lastError());
        return false;
    }
    if (!takeFeederLock())
        return false;
    // The constructor's own attempt may have found no server yet: the settings must not silently stay defaults.
    if (settingsState == SettingsState::NotRead)
        readSettings();
    if (settingsState == SettingsState::Failed)
        return false;
    clear();
    bool result = true;
    QSqlQuery animalQuery;
    animalQuery.exec(QLatin1String(animalQueryText) + TevikAnimalColumns[AnimalTierNr]);
    if (animalQuery.lastError().type() != QSqlError::NoError) {
        warnAbout(animalQuery.lastError());
        result = false;
    }
    readAnimals(*animalList, animalQuery);
    // Prepared once for all animals: preparing and releasing it for each would cost two server round trips more
    // per animal. A preparation that failed is reported at each animal, which then keeps no ratings.
    QSqlQuery ratingQuery;
    const bool ratingQueryPrepared = ratingQuery.prepare(QLatin1String(ratingQueryText));
    for (AnimalDataTevik* animal : *animalList) {
        if (!readRatingsOf(animal, ratingQuery, ratingQueryPrepared))
            result = false;
    }
    if (animalQuery.lastError().type() != QSqlError::NoError)
        warnAbout(animalQuery.lastError());
    return result;
}

// Held by the session until the connection closes at the end of the run, so that two runs never merge the same
// measurements into the feeder; a run that is killed loses its session and with it the lock.
bool TevikDataSource::takeFeederLock()
{
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1);").arg(feederLockKey)) || !query.next()) {
        warnAbout(query.lastError());
        return false;
    }
    if (!query.value(0).toBool()) {
        qCWarning(lcTevikDataSource).noquote()
            << tr("The Tevik database is in use by another run of qvSynchronizer: nothing is read or written. Try "
                  "again when that run has ended.");
        return false;
    }
    return true;
}

bool TevikDataSource::readRatingsOf(AnimalDataTevik* animal, QSqlQuery& query, bool prepared)
{
    for (int place = 0; place < ratingQueryIdPlaces; ++place)
        query.bindValue(place, animal->databaseId());
    const bool ok = execReporting(query, prepared);
    int refusedValues = 0;
    std::map<uint, std::unique_ptr<RatingDataTevik>> ratings = readRatings(query, &refusedValues);
    if (refusedValues > 0)
        qCWarning(lcTevikDataSource).noquote()
            << tr("Animal with transponder %1 (farm number %2): %3 measurements in the Tevik database hold no valid "
                  "temperature or weight; these values are read as not measured.")
                   .arg(animal->getRfidID())
                   .arg(animal->getVisualID())
                   .arg(refusedValues);
    for (auto& entry : ratings)
        animal->addRating(entry.second.release());
    return ok;
}

bool TevikDataSource::readAnimals(std::vector<AnimalDataTevik*>& animals, QSqlQuery& query)
{
    qDebug("%d animals\n", query.size());
    std::unordered_set<quint64> transponders;
    for (const AnimalDataTevik* animal : animals)
        transponders.insert(animal->getRfidID());
    const AnimalRow row(query);
    while (query.next()) {
        std::unique_ptr<AnimalDataTevik> animal(animalFromRow(row));
        const quint64 transponder = animal->getRfidID();
        if (transponder == 0)
            continue;
        if (!transponders.insert(transponder).second) {
            qCWarning(lcTevikDataSource) << "Duplicate Transponder ID? " << transponder;
            continue;
        }
        animals.push_back(animal.release());
    }
    return true;
}

std::map<uint, std::unique_ptr<RatingDataTevik>> TevikDataSource::readRatings(QSqlQuery& query, int* refusedValues)
{
    qDebug("%d datasets\n", query.size());
    std::map<uint, std::unique_ptr<RatingDataTevik>> ratings;
    while (query.next()) {
        bool refused = false;
        std::unique_ptr<RatingDataTevik> rating(ratingFromRow(query, &refused));
        if (refused && refusedValues)
            ++*refusedValues;
        const uint timestamp = rating->getTimestamp();
        if (ratings.count(timestamp) != 0) {
            qCDebug(lcTevikDataSource) << "Duplicate rating ?" << timestamp;
            continue;
        }
        ratings.emplace(timestamp, std::move(rating));
    }
    return ratings;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

bool TevikDataSource::save()
{
    bool result = true;
    for (AnimalDataTevik* animal : *animalList) {
        if (!saveAnimal(animal))
            result = false;
    }
    ratingStatements.clear();
    return result;
}

// One transaction: the animal's row and its new ratings are stored together or not at all. Otherwise a
// half-written measurement would later overwrite the device's values, and a rating stored without its animal
// would never be found again.
bool TevikDataSource::saveAnimal(AnimalDataTevik* animal)
{
    bool complete = true;
    std::vector<RatingDataTevik*> unsaved;
    bool ok = false;
    for (RatingDataTevik* rating = animal->getFirstRating(&ok); ok; rating = animal->getNextRating(&ok)) {
        if (!rating)
            complete = false;
        else if (!rating->isStored())
            unsaved.push_back(rating);
    }
    const bool writesRow = animal->isNew() || animal->isModified();
    if (!writesRow && unsaved.empty())
        return complete;

    if (!beginTransaction())
        return false;
    const qint64 rowIdBefore = animal->databaseId();
    bool written = !writesRow || writeAnimalRow(animal);
    if (written && !unsaved.empty() && animal->databaseId() < 0) {
        qCWarning(lcTevikDataSource) << "Animal" << animal->getRfidID()
                                     << "has no row in the feeder database, its ratings are not saved.";
        written = false;
    }
    if (written && !unsaved.empty())
        written = insertRatings(animal->databaseId(), unsaved);
    if (!written)
        rollBackTransaction();
    if (!written || !commitTransaction()) {
        // A statement that failed may have failed for good (a lost connection, a changed table): the next animal
        // prepares its own.
        ratingStatements.clear();
        animal->setDatabaseId(rowIdBefore);
        return false;
    }
    for (RatingDataTevik* rating : unsaved)
        rating->setStored(true);
    return complete;
}

bool TevikDataSource::writeAnimalRow(AnimalDataTevik* animal)
{
    if (animal->isNew())
        return insertAnimal(animal);
    return updateAnimal(animal);
}

bool TevikDataSource::insertAnimal(AnimalDataTevik* animal)
{
    const quint64 transponder = animal->getRfidID();
    QSqlQuery query;
    const bool prepared = query.prepare(QLatin1String(insertAnimalText));
    query.addBindValue(QVariant(transponder % transponderCountryFactor));
    query.addBindValue(QDate::currentDate());
    query.addBindValue(static_cast<int>(settings->getImportKurvennr()));
    query.addBindValue(animal->getVisualID());
    query.addBindValue(QVariant(transponder / transponderCountryFactor));
    query.addBindValue(DataConverter::toDateTime(animal->getDateOfBirth(), utcTimeZone));
    bindCodeValues(query, *animal);
    query.addBindValue(animal->getIsPerished());
    query.addBindValue(feederAnimalType(animal->getAnimalType()));
    if (!execReporting(query, prepared))
        return false;
    if (!query.next()) {
        qCWarning(lcTevikDataSource) << "Animal" << transponder << "was not given a row in the feeder database.";
        return false;
    }
    const quint64 rowId = query.value(TevikAnimalColumns[AnimalTiereId]).toULongLong();
    animal->setDatabaseId(static_cast<qint64>(rowId));
    qCDebug(lcTevikDataSource) << "Animal header inserted " << query.executedQuery() << " New id: " << rowId;
    return true;
}

bool TevikDataSource::updateAnimal(AnimalDataTevik* animal)
{
    QStringList assignments;
    for (const TevikAnimalColumn column : updatedColumns)
        assignments << TevikAnimalColumns[column] + QStringLiteral("=?");
    const QString text = QStringLiteral("UPDATE rest.animal SET ") + assignments.join(QStringLiteral(", "))
                         + QStringLiteral(" WHERE ") + TevikAnimalColumns[AnimalTiereId] + QStringLiteral("=?;");

    QSqlQuery query;
    const bool prepared = query.prepare(text);
    query.addBindValue(animal->getVisualID());
    bindCodeValues(query, *animal);
    query.addBindValue(animal->getAnimalType());
    query.addBindValue(animal->databaseId());
    if (!execReporting(query, prepared))
        return false;
    qCDebug(lcTevikDataSource) << "Animal header updated." << query.executedQuery();
    return true;
}

// The rows of the ratings go in table by table, each table's in the ratings' order, so that every table holds the
// rows a save of one rating after another would write. Stops at the first statement that fails: the transaction is
// lost from there on, and the caller rolls it back.
bool TevikDataSource::insertRatings(qint64 tiereId, const std::vector<RatingDataTevik*>& ratings)
{
    TevikDataSourceParameters temperatures;
    TevikDataSourceParameters weights;
    TevikDataSourceParameters scores;
    temperatures.reserve(ratings.size() * placeholdersIn(insertTemperatureText), ratings.size() * 64);
    weights.reserve(ratings.size() * placeholdersIn(insertWeightText), ratings.size() * 64);
    const QByteArray degrees = QStringLiteral("°C").toUtf8();
    const QByteArray kilograms = QByteArrayLiteral("kg");
    // Every row of one rating starts with the same time, the animal's row and no measuring session.
    const auto addRowStart = [tiereId](TevikDataSourceParameters& row, const RatingDataTevik* rating) {
        row.addTimestamp(static_cast<qint64>(rating->getTimestamp()));
        row.addInteger(tiereId);
        row.addNull();
    };
    for (const RatingDataTevik* rating : ratings) {
        const int temperature = rating->getTemperature();
        const int weight = rating->getWeight();
        if (temperature != 0) {
            addRowStart(temperatures, rating);
            temperatures.addInteger(temperatureInstrument);
            temperatures.addQuotientText(temperature, centidegreesPerDegree);
            temperatures.addText(degrees);
            temperatures.addDouble(static_cast<double>(temperature) / centidegreesPerDegree);
            temperatures.addInteger(rating->getRatingTemperature());
        }
        if (weight != 0) {
            addRowStart(weights, rating);
            weights.addInteger(weightInstrument);
            weights.addQuotientText(weight, gramsPerKilogram);
            weights.addText(kilograms);
            weights.addDouble(static_cast<double>(weight) / gramsPerKilogram);
        }
        if (rating->hasAssessment()) {
            addRowStart(scores, rating);
            scores.addInteger(rating->getAppearanceAssessment());
            scores.addInteger(rating->getFeedAssessment());
            scores.addInteger(rating->getFaecesAssessment());
            scores.addInteger(rating->getRespiratoryAssessment());
            scores.addNull();
            scores.addNull();
        }
    }
    const RatingRows tables[] = {{insertTemperatureText, &temperatures, "Body temperature rows inserted:"},
                                 {insertWeightText, &weights, "Body weight rows inserted:"},
                                 {insertScoreText, &scores, "Quorvel rating rows inserted:"}};
    return insertRatingRows(tables);
}

// Several rows per statement, and the statements of all three tables sent together: a statement per row, or a
// round trip per statement, would cost server round trips for every measurement. The values travel as the
// statements' parameters, never in their text. A statement that cannot be prepared is not executed, and nothing
// is sent when one of them fails.
bool TevikDataSource::insertRatingRows(const RatingRows (&tables)[ratingTableCount])
{
    // A thousand rows (or the table's last rows) to one execution.
    struct Chunk
    {
        const RatingRows* table;
        std::size_t first;
        int rows;
    };
    std::vector<Chunk> chunks;
    std::vector<std::pair<const char*, int>> needed;
    for (const RatingRows& table : tables) {
        const std::size_t columns = placeholdersIn(table.statement);
        const std::size_t total = static_cast<std::size_t>(table.values->count());
        for (std::size_t first = 0; first < total; first += ratingRowsPerStatement * columns) {
            const int rows = static_cast<int>(std::min(ratingRowsPerStatement * columns, total - first) / columns);
            chunks.push_back(Chunk{&table, first, rows});
            needed.emplace_back(table.statement, rows);
        }
    }
    keepOnlyRatingStatements(needed);
    std::vector<TevikDataSourceStatement*> statements;
    for (const Chunk& chunk : chunks) {
        TevikDataSourceStatement& prepared = ratingStatement(chunk.table->statement, chunk.rows);
        if (!prepared.isPrepared()) {
            warnAbout(prepared.lastError());
            rollBackTransaction();
            return false;
        }
        statements.push_back(&prepared);
    }

    // The pipeline ends before the caller rolls the transaction back through the driver.
    TevikDataSourcePipeline pipeline(TevikDataSourceStatement::connectionOf(defaultConnection()));
    bool sent = true;
    for (std::size_t i = 0; i < chunks.size() && sent; ++i)
        sent = pipeline.send(*statements[i], chunks[i].table->values->values(chunks[i].first));
    if (!sent || !pipeline.finish()) {
        warnAbout(pipeline.lastError());
        return false;
    }
    for (const Chunk& chunk : chunks)
        qCDebug(lcTevikDataSource) << chunk.table->insertedMessage << chunk.rows;
    return true;
}

// The statements of one animal's rows stay prepared while the save reuses them; when there would be more than
// the bound, the others are released first.
void TevikDataSource::keepOnlyRatingStatements(const std::vector<std::pair<const char*, int>>& needed)
{
    std::size_t missing = 0;
    for (const auto& key : needed)
        missing += ratingStatements.count(key) == 0 ? 1 : 0;
    if (ratingStatements.size() + missing <= maximumRatingStatements)
        return;
    for (auto it = ratingStatements.begin(); it != ratingStatements.end();) {
        if (std::find(needed.begin(), needed.end(), it->first) == needed.end())
            it = ratingStatements.erase(it);
        else
            ++it;
    }
}

// Each statement is prepared once for the save: preparing and releasing it costs server round trips of their own.
// It is prepared inside the animal's transaction, on the connection that holds it.
TevikDataSourceStatement& TevikDataSource::ratingStatement(const char* statement, int rows)
{
    const auto key = std::make_pair(statement, rows);
    std::unique_ptr<TevikDataSourceStatement>& entry = ratingStatements[key];
    if (entry && entry->isPrepared())
        return *entry;
    entry.reset(new TevikDataSourceStatement(TevikDataSourceStatement::connectionOf(defaultConnection())));
    entry->prepare(multiRowStatement(statement, rows), static_cast<int>(rows * placeholdersIn(statement)));
    return *entry;
}
