#pragma once

#include "exchange/formatversion.h"
#include "model/animaldataherde.h"
#include "model/deregistrationentry.h"
#include "model/deregistrations.h"
#include "model/idatasource.h"
#include "model/rapidjson.h"
#include "model/ratingdata.h"

#include <QObject>
#include <QString>

#include <vector>

// The import file "qv_imp.json" that herd-management software (HerdePlus) leaves in a target directory, checked
// against the embedded schema "qv_schema_imp" and read into animals, ratings and the registration lists. The
// import is read-only: nothing is ever written back to the file.
class HerdePlusDataSource : public QObject, public IDataSource<AnimalDataHerde, RatingData>
{
    Q_OBJECT

public:
    HerdePlusDataSource(const QString& targetDir, QObject* parent);
    ~HerdePlusDataSource() override;

    // Appends what the file holds; false, after a warning, when the directory or the file is missing, the file
    // breaks the schema, a date in it does not exist, or a transponder or national ID is repeated.
    bool loadAnimals() override;
    // The file belongs to the herd software: writes nothing and answers false.
    bool save();

private:
    bool parseDocument(rapidjson::Value& root, std::vector<AnimalDataHerde*>& animals,
                       Deregistrations& deregistrations);
    bool parseAnimals(rapidjson::Value& array, std::vector<AnimalDataHerde*>& animals, FormatVersion version);
    bool parseAnimal(rapidjson::Value& object, AnimalDataHerde* animal, FormatVersion version);
    bool parseRating(rapidjson::Value& object, RatingData* rating, FormatVersion version);
    void addBirthWeight(AnimalDataHerde* animal, int weightAtBirth);
    bool parseDeregistrations(rapidjson::Value& object, Deregistrations& deregistrations, FormatVersion version);
    bool parseDeregistrationList(rapidjson::Value& array, std::vector<DeregistrationEntry>& list,
                                 FormatVersion version);
    bool parseDeregistrationEntry(rapidjson::Value& object, DeregistrationEntry& entry, FormatVersion version);
    bool checkDuplicates(const std::vector<AnimalDataHerde*>& animals);

    // Device seconds of a date-time member; false, after a warning, when the text names no real date the device
    // can hold. A missing or empty member gives 0.
    static bool readDateTime(const rapidjson::Value& object, const char* key, uint* deviceSeconds);

    QString targetDir;
};
