/*
 * Holds one row's three 32-bit values and hands them out by field code, so the table reads and
 * writes every field through one getter and setter. The debug flag only switches console messages
 * in the constructors and destructor.
 */
#include "device/calfderegistrationsrow.h"

CalfDeregistrationsRow::CalfDeregistrationsRow(int32_t year, int32_t deregistrations, int32_t deaths, bool debug)
    : year(year),
      deregistrations(deregistrations),
      deaths(deaths),
      debug(debug)
{
    if (debug)
        debugPrintf("______CalfDeregistrationsRow full2 const %p\n", static_cast<void*>(this));
}

CalfDeregistrationsRow::CalfDeregistrationsRow(bool debug) : debug(debug)
{
    if (debug)
        debugPrintf("______CalfDeregistrationsRow empty const0 %p\n", static_cast<void*>(this));
}

CalfDeregistrationsRow::CalfDeregistrationsRow() = default;

// debug is not copied and keeps its default of false; copy assignment, by contrast, copies the
// flag.
CalfDeregistrationsRow::CalfDeregistrationsRow(const CalfDeregistrationsRow& other)
    : year(other.year),
      deregistrations(other.deregistrations),
      deaths(other.deaths)
{
}

CalfDeregistrationsRow::~CalfDeregistrationsRow()
{
    if (debug)
        debugPrintf("______%s %p after delete\n", "~CalfDeregistrationsRow", static_cast<void*>(this));
}

// An unknown code prints a message and reads as 0.
int32_t CalfDeregistrationsRow::getINT32Value(uint8_t type) const
{
    switch (type) {
    case VALUE_YEAR:
        return year;
    case VALUE_DEREGISTRATIONS:
        return deregistrations;
    case VALUE_DEATHS:
        return deaths;
    default:
        debugPrintf(" %s - type not handled in function: %i\n", "getINT32Value", int(type));
        return 0;
    }
}

// An unknown code is ignored without any message.
void CalfDeregistrationsRow::setINT32Value(uint8_t type, int32_t value)
{
    switch (type) {
    case VALUE_YEAR:
        year = value;
        break;
    case VALUE_DEREGISTRATIONS:
        deregistrations = value;
        break;
    case VALUE_DEATHS:
        deaths = value;
        break;
    default:
        break;
    }
}

void CalfDeregistrationsRow::setValues(int32_t newYear, int32_t newDeregistrations, int32_t newDeaths)
{
    year = newYear;
    deregistrations = newDeregistrations;
    deaths = newDeaths;
}

void CalfDeregistrationsRow::clear()
{
    // A year of 0 is what the table's parser and file scan treat as the end of the rows.
    setValues(0, 0, 0);
}

void CalfDeregistrationsRow::setDebug(bool enabled)
{
    debug = enabled;
}

void CalfDeregistrationsRow::printContent(const char* prefix, PrintCallback print) const
{
    print("%s--------------\n", prefix);
    print("%sCalfDeregistrationsRowClass context\n", prefix);
    print("%syear: %i\n", prefix, year);
    print("%sderegistrations: %i\n", prefix, deregistrations);
    print("%sdeaths: %i\n", prefix, deaths);
    print("%s--------------\n", prefix);
}
