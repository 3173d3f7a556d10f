#pragma once

#include "model/animaldataherde.h"
#include "model/datasourcefilter.h"
#include "model/idatasource.h"
#include "model/rapidjson.h"
#include "model/ratingdata.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <vector>

// The animals of a HI-Tier answer, read from its "daten" / "BTR_D" / "#BESTREG" rows, that pass the import filter.
// It only reads: nothing is written back, there are no ratings and no registration lists.
class HitDataSource : public QObject, public IDataSource<AnimalDataHerde, RatingData>
{
    Q_OBJECT

public:
    HitDataSource(const QString& replyJson, const DataSourceFilter& filter, QObject* parent);
    ~HitDataSource() override;

    // True when the answer had the expected shape, also when no animal passed the filter. A member of an
    // unexpected JSON type makes it false too.
    bool loadAnimals() override;
    // Writes nothing.
    virtual bool save();

    static int sexFromHit(int hitSex);

private:
    using AnimalList = std::vector<AnimalDataHerde*>;

    bool parseDaten(const rapidjson::Value& root, AnimalList* animals);
    bool parseBtrD(const rapidjson::Value& daten, AnimalList* animals);
    bool parseBtrDList(const rapidjson::Value& btrD, AnimalList* animals);
    bool parseBestreg(const rapidjson::Value& element, AnimalList* animals);
    bool filterRows(const rapidjson::Value& rows, AnimalList* animals);
    // Fills the animal and its entrance date; false when a value does not fit the device record, and the animal is
    // then not imported.
    static bool parseRow(const rapidjson::Value& row, AnimalDataHerde* animal, QDate* dateOfEntrance);

    QString replyJson;
    DataSourceFilter filter;
};
