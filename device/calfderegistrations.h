#pragma once

#include "device/calfderegistrationsrow.h"
#include "device/deviceprint.h"

#include <cstdint>
#include <vector>

constexpr uint16_t MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION = 1206;
constexpr uint16_t CALF_DEREGISTRATIONS_MAX_ROWS = 99;
constexpr uint16_t CALF_DEREGISTRATIONS_ROW_LENGTH = 12;
constexpr uint16_t CALF_DEREGISTRATIONS_HEADER_LENGTH = 3;

// The device's yearly calf-deregistration table, mirrored in "0://calfdreg/calfdreg.bin".
class CalfDeregistrations
{
public:
    explicit CalfDeregistrations(bool debug);
    CalfDeregistrations();
    ~CalfDeregistrations();
    CalfDeregistrations(const CalfDeregistrations&) = delete;
    CalfDeregistrations& operator=(const CalfDeregistrations&) = delete;

    void CalfDeregistrationsInit();
    int restoreCalfDeregistrationsRows();
    void parseAllRows(const uint8_t* bytes, uint16_t length);
    int updateStoredRows();
    int updateStoredFile();

    // Results of addCalfDeregistrationsRowsFromEncodedData. From TextTooLong to HeaderTooLong the table and its
    // file stay as they were.
    struct LoadResult
    {
        enum Value : int {
            Loaded = 0,
            TextTooLong = -1,
            NoMemory = -2,
            TextNotDecoded = -3,
            HeaderTooLong = -4, // the decoded header does not fit the data
            RowsNotStored = -5
        };
    };
    // Results of addCalfDeregistrationsRow below 0; otherwise the result of storing the rows (0 when stored).
    struct AddRowResult
    {
        enum Value : int { YearTaken = -1, TableFull = -2 };
    };
    // Result of updateRowAt for an index without a row; otherwise the result of storing the rows.
    struct UpdateRowResult
    {
        enum Value : int { NoSuchRow = -1 };
    };

    // The device's table as transport text; a LoadResult.
    int addCalfDeregistrationsRowsFromEncodedData(const char* text, int length);
    int convertFileContentToEncoded(char* output, int capacity);
    int printAllCalfDeregistrationsRowsEncodedasJSON(PrintCallback print);
    // The import object around a transport text made before: what printAllCalfDeregistrationsRowsEncodedasJSON
    // prints.
    static int printImportObject(PrintCallback print, const char* text, uint32_t length);

    int addCalfDeregistrationsRow(int32_t year, int32_t deregistrations, int32_t deaths);
    bool deleteAllCalfDeregistrationsRows();
    bool deleteCalfDeregistrationsRow(int32_t year);
    int updateRowAt(int32_t year, int32_t deregistrations, int32_t deaths, uint16_t index);
    void purgeRowsInMemory();

    uint16_t getNumberOfRows() const;
    uint16_t getMaxNumberOfRows() const;
    CalfDeregistrationsRow* getRowByYear(int32_t year, bool* found) const;
    int getIndexOfYear(int32_t year, bool* found) const;
    CalfDeregistrationsRow* getRowAt(uint16_t index, bool* found) const;
    CalfDeregistrationsRow getRowCopyAt(uint16_t index) const;
    bool hasRowWithValue(uint8_t type, int32_t value) const;
    void setDebug(bool debug);
    void printContent(PrintCallback print) const;

private:
    static void extractRow(const uint8_t* bytes, uint32_t length, uint32_t offset, int32_t* year,
                           int32_t* deregistrations, int32_t* deaths);
    void insertRowSortedByYear(CalfDeregistrationsRow* row);
    int writeHeader();

    std::vector<CalfDeregistrationsRow*> rows;
    uint8_t headerRevision = 0;
    uint16_t headerLength = 0;
    bool debug = true;
};
