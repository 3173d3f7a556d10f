#include "model/datasourcefilter.h"

bool DataSourceFilter::admits(int gender, int ageInDays, const QDate& dateOfEntrance) const
{
    if (sexSelection != 2 && sexSelection != gender)
        return false;
    if (minimumAge != 0 && ageInDays < minimumAge)
        return false;
    if (maximumAge != 0 && ageInDays > maximumAge)
        return false;
    if (entrance.isValid() && entrance != dateOfEntrance)
        return false;
    return true;
}
