/*
 * Computes the parts of a rating that are derived from its fields. It tells whether any assessment
 * is set, and it classifies the temperature using the process-wide thresholds for the animal type.
 * It also renders the rating as one line of text for logs.
 */
#include "model/ratingdata.h"

#include "model/temperaturethresholds.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <sstream>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcRatingData, "tevnet.qvSynchronizer.qvmodel.ratingdata")

RatingData::~RatingData() = default;

bool RatingData::hasAssessment() const
{
    // A value of zero means "not assessed", so a rating with all four assessments at zero has
    // none.
    return appearanceAssessment != 0 || feedAssessment != 0 || respiratoryAssessment != 0 || faecesAssessment != 0;
}

void RatingData::computeRatingTemperature(int animalType)
{
    // A zero temperature means nothing was measured. A class that is already set is kept, so
    // repeated calls do not change it.
    if (temperature == 0 || ratingTemperature != 0)
        return;
    TemperatureThresholds* limits = TemperatureThresholds::instance();
    const int under = limits->underTemperature();
    std::pair<int, int> lowHigh;
    try {
        // The thresholds lookup throws std::out_of_range for an animal type the table does not
        // hold.
        lowHigh = limits->thresholds(animalType);
    } catch (const std::out_of_range&) {
        // An unknown type must not end the run; the rating simply stays unclassified.
        qCWarning(lcRatingData).noquote()
            << QCoreApplication::translate("RatingData",
                                           "No temperature thresholds for animal type %1: the rating stays "
                                           "unclassified.")
                   .arg(animalType);
        return;
    }
    const int t = temperature;
    // The under-temperature check comes first, so it wins over the pair. Example: with the pair
    // (3950, 4100), 4100 gives 6, 4000 gives 4, and 3900 gives 2, unless the temperature lies
    // below underTemperature.
    if (t < under)
        ratingTemperature = 8;
    else if (t >= lowHigh.second)
        ratingTemperature = 6;
    else if (t >= lowHigh.first)
        ratingTemperature = 4;
    else
        ratingTemperature = 2;
}

QString RatingData::toString() const
{
    std::ostringstream text;
    text << "Rating [timestamp=" << timestamp << ", temperature=" << temperature << ", weight=" << weight
         << ", apperanceAssessment=" << appearanceAssessment << ", feedAssessment=" << feedAssessment
         << ", respiratoryAssessment=" << respiratoryAssessment << ", faecesAssessment=" << faecesAssessment
         << ", ratingTemperature=" << ratingTemperature << "]";
    return QString::fromStdString(text.str());
}
