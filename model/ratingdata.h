#pragma once

#include <QString>
#include <QtGlobal>

// One dated measurement set of an animal. Temperatures in 1/100 degrees Celsius, weights in grams, the time in
// device seconds. The temperature class is derived from the temperature through the process-wide thresholds.
class RatingData
{
public:
    RatingData() = default;
    virtual ~RatingData();

    quint16 getTemperature() const { return temperature; }
    void setTemperature(quint16 value) { temperature = value; }
    uint getTimestamp() const { return timestamp; }
    void setTimestamp(uint value) { timestamp = value; }
    int getAppearanceAssessment() const { return appearanceAssessment; }
    void setAppearanceAssessment(int value) { appearanceAssessment = value; }
    int getFeedAssessment() const { return feedAssessment; }
    void setFeedAssessment(int value) { feedAssessment = value; }
    int getRespiratoryAssessment() const { return respiratoryAssessment; }
    void setRespiratoryAssessment(int value) { respiratoryAssessment = value; }
    int getFaecesAssessment() const { return faecesAssessment; }
    void setFaecesAssessment(int value) { faecesAssessment = value; }
    int getRatingTemperature() const { return ratingTemperature; }
    void setRatingTemperature(int value) { ratingTemperature = value; }
    int getWeight() const { return weight; }
    void setWeight(int value) { weight = value; }

    bool hasAssessment() const;

    // Sets the class once (8 under-temperature, 6 at or above high, 4 at or above low, else 2). A rating without
    // temperature or with a class already set is left alone; so is one whose animal type has no thresholds.
    void computeRatingTemperature(int animalType);

    QString toString() const;

private:
    uint timestamp = 0;
    int appearanceAssessment = 0;
    int feedAssessment = 0;
    int respiratoryAssessment = 0;
    int faecesAssessment = 0;
    int ratingTemperature = 0;
    int weight = 0;
    // Last, so that a derived rating's small members fill the padding behind it: a feeder rating then takes one heap
    // block size less, which a full herd of a million ratings notices.
    quint16 temperature = 0;
};
