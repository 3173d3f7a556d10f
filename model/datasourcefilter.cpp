#include "model/datasourcefilter.h"

bool DataSourceFilter::admits(int gender, int ageInDays, const QDate& dateOfEntrance) const
{
    if (sexSelection != 2 && sexSelection != gender)
        return false;
    // Compared as unsigned numbers: an age below 0 (born two or more days ahead) counts as very old, and a
    // negative bound as a very large one.
    const uint age = static_cast<uint>(ageInDays);
    if (minimumAge != 0 && age < static_cast<uint>(minimumAge))
        return false;
    if (maximumAge != 0 && age > static_cast<uint>(maximumAge))
        return false;
    if (entrance.isValid() && entrance != dateOfEntrance)
        return false;
    return true;
}
