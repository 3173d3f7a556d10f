#pragma once

#include "exchange/formatversion.h"
#include "model/animaldataherde.h"
#include "model/deregistrationentry.h"
#include "model/deregistrations.h"
#include "model/idatasource.h"
#include "model/jsonelementstream.h"
#include "model/rapidjson.h"
#include "model/ratingdata.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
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

    // The largest import file that is read: a full device's herd in the program's own format, indented, takes
    // about 570 MB. The file is read animal by animal, so memory does not grow with its size.
    static constexpr std::size_t maxImportFileSize = std::size_t(1) << 30;

    // Appends what the file holds; false, after a warning, when the directory or the file is missing, the file
    // breaks the schema, a date in it does not exist, or a transponder or national ID is repeated.
    bool loadAnimals() override;
    // The same for the text of an import file held in memory.
    bool loadAnimalsFromText(const char* data, std::size_t length);
    // The file belongs to the herd software: writes nothing and answers false.
    bool save();

private:
    // What the animals of the file gave while it was read: the birth type waits for the version, which may follow
    // the animals. The first animal that fails ends the reading of animals; the file is still read to its end.
    struct ImportRead
    {
        std::vector<std::unique_ptr<AnimalDataHerde>> animals;
        std::vector<uint> multiples;
        bool failed = false;
        std::exception_ptr refusal;
    };

    // readEvents hands the file's events to the stream and answers whether the file was valid.
    bool readImport(const std::function<bool(JsonElementStream&)>& readEvents);
    void readAnimal(rapidjson::Value& element, ImportRead& read);
    bool parseRoot(rapidjson::Value& root, ImportRead& read, std::vector<AnimalDataHerde*>& animals,
                   Deregistrations& deregistrations);
    bool parseAnimal(rapidjson::Value& object, AnimalDataHerde* animal, uint* multiple);
    bool parseRating(rapidjson::Value& object, RatingData* rating);
    void addBirthWeight(AnimalDataHerde* animal, int weightAtBirth);
    bool parseDeregistrations(rapidjson::Value& object, Deregistrations& deregistrations, FormatVersion version);
    bool parseDeregistrationList(rapidjson::Value& array, std::vector<DeregistrationEntry>& list,
                                 FormatVersion version);
    bool parseDeregistrationEntry(rapidjson::Value& object, DeregistrationEntry& entry, FormatVersion version);
    bool checkDuplicates(const std::vector<AnimalDataHerde*>& animals);

    // Device seconds of a date-time member; false when the text names no real date the device can hold, which is
    // kept for warnRejectedDate. A missing or empty member gives 0.
    bool readDateTime(const rapidjson::Value& object, const char* key, uint* deviceSeconds);
    void warnRejectedDate() const;

    QString targetDir;
    const char* rejectedDateKey = "";
    QString rejectedDateText;
};
