#pragma once

#include <QDate>

// The HI-Tier import filter. Each criterion has a "no selection" value: sex 2, ages 0, an invalid date.
class DataSourceFilter
{
public:
    DataSourceFilter() = default;

    int sex() const { return sexSelection; }
    void setSex(int value) { sexSelection = value; }
    int minAge() const { return minimumAge; }
    void setMinAge(int value) { minimumAge = value; }
    int maxAge() const { return maximumAge; }
    void setMaxAge(int value) { maximumAge = value; }
    QDate dateEntrance() const { return entrance; }
    void setDateEntrance(QDate value) { entrance = value; }

    // Whether an animal passes: its gender code, its age as AnimalData::getAgeInDays counts it (both bounds
    // inclusive, compared as unsigned numbers) and its date of entrance.
    bool admits(int gender, int ageInDays, const QDate& dateOfEntrance) const;

private:
    int sexSelection = 2;
    int minimumAge = 0;
    int maximumAge = 0;
    QDate entrance;
};
