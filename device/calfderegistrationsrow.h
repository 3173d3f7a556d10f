/*
 * Declares the row type with three int32 fields read and written by ValueType code; the table
 * stores these same values as the three big-endian fields of its 12-byte file rows.
 */
#pragma once

#include "device/deviceprint.h"

#include <cstdint>

// One year of the device's calf statistic.
class CalfDeregistrationsRow
{
public:
    // The codes 0 to 2 pick the year, the deregistrations and the deaths.
    enum ValueType : uint8_t { VALUE_YEAR = 0, VALUE_DEREGISTRATIONS = 1, VALUE_DEATHS = 2 };

    CalfDeregistrationsRow(int32_t year, int32_t deregistrations, int32_t deaths, bool debug);
    explicit CalfDeregistrationsRow(bool debug);
    CalfDeregistrationsRow();
    CalfDeregistrationsRow(const CalfDeregistrationsRow& other);
    CalfDeregistrationsRow& operator=(const CalfDeregistrationsRow& other) = default;
    ~CalfDeregistrationsRow();

    int32_t getINT32Value(uint8_t type) const;
    void setINT32Value(uint8_t type, int32_t value);
    void setValues(int32_t year, int32_t deregistrations, int32_t deaths);
    void clear();
    void setDebug(bool debug);
    void printContent(const char* prefix, PrintCallback print) const;

private:
    int32_t year = 0;
    int32_t deregistrations = 0;
    int32_t deaths = 0;
    bool debug = false;
};
