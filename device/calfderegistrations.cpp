/*
 * Keeps a table of yearly calf rows in memory and mirrors it into one device file. The file holds
 * a 3-byte header (a revision byte, then the header length as a big-endian 16-bit value) followed
 * by 12-byte rows of year, deregistrations and deaths, and the first zero year ends the rows.
 * Construction loads the file, or creates and lays out a new one; each later edit rewrites the row
 * area through updateStoredRows at offset headerLength. The table owns its row objects and deletes
 * them in purgeRowsInMemory and in the destructor. Transport text enters through
 * addCalfDeregistrationsRowsFromEncodedData and leaves through convertFileContentToEncoded, which
 * reads the file rather than the rows in memory.
 */
#include "device/calfderegistrations.h"

#include "device/bigendian.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "device/zeroedbuffer.h"

#include <cstring>
#include <new>

namespace {

const char* const CALF_DEVICE_PATH = "0://calfdreg";
const char* const CALF_FILE_NAME = "calfdreg.bin";

} // namespace

// Runs the load-or-create step at once, so the file is read or laid out before any other call.
CalfDeregistrations::CalfDeregistrations(bool debug) : debug(debug)
{
    CalfDeregistrationsInit();
}

CalfDeregistrations::CalfDeregistrations() : CalfDeregistrations(true)
{
}

// Rows are owned by the table, so each pointer still in the vector is deleted here.
CalfDeregistrations::~CalfDeregistrations()
{
    if (debug)
        debugPrintf("______%s %p\n", "~CalfDeregistrations", static_cast<void*>(this));
    for (CalfDeregistrationsRow* row : rows)
        delete row;
}

void CalfDeregistrations::CalfDeregistrationsInit()
{
    if (debug)
        debugPrintf("______%s %p\n", "CalfDeregistrationsInit", static_cast<void*>(this));
    // A header length of 0 makes the later updateStoredFile take its rebuild path instead of only
    // rewriting the header.
    headerLength = 0;
    if (fileExists(CALF_DEVICE_PATH, CALF_FILE_NAME)) {
        restoreCalfDeregistrationsRows();
        return;
    }
    {
        // A new file is written at the full allocation size, so later reads of it fit the same
        // buffer size exactly.
        ZeroedBuffer emptyFile(MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION);
        if (emptyFile.get() == nullptr)
            debugPrintf("%s createFile MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION allocation failed\n",
                        "CalfDeregistrationsInit");
        else
            updateContentOfFile(CALF_DEVICE_PATH, CALF_FILE_NAME, 0, emptyFile.get(),
                                MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION);
    }
    // With headerLength still 0, updateStoredFile reloads the new file, sets the length to 3, and
    // writes the header and the rows behind it.
    headerRevision = 0;
    updateStoredFile();
}

// Returns 1 only when readFile gives a length outside 1 to 1206. Rows are purged before the read,
// so a failed read leaves the table empty.
int CalfDeregistrations::restoreCalfDeregistrationsRows()
{
    if (debug)
        debugPrintf("%s\n", "restoreCalfDeregistrationsRows");
    ZeroedBuffer file(MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION);
    if (file.get() == nullptr) {
        if (debug)
            debugPrintf("\nnew uint8_t[ MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION ] failed!!\n");
        return 0;
    }
    purgeRowsInMemory();
    const int fileLength =
        readFile(CALF_DEVICE_PATH, CALF_FILE_NAME, file.get(), MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION, 0);
    // A longer file was not copied: its buffer holds nothing to parse.
    if (fileLength < 1 || fileLength > MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION) {
        debugPrintf("readFile failed: %i\n", fileLength);
        return 1;
    }
    headerRevision = file.get()[0];
    headerLength = readBE16(file.get() + 1);
    // The rows are parsed from the rest of the buffer: with a header length of 3 that is 1203
    // bytes, room for 100 rows, but parsing stops at 99 rows or at the first zero year.
    if (headerLength < MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION)
        parseAllRows(file.get() + headerLength,
                     static_cast<uint16_t>(MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION - headerLength));
    // The stored revision is read but not kept, so the next header write stores revision 0.
    headerRevision = 0;
    return 0;
}

// The outputs are zeroed first, so an offset that leaves no room for a whole row yields year 0,
// which callers read as the end of the rows. The 64-bit sum keeps a large offset from wrapping.
void CalfDeregistrations::extractRow(const uint8_t* bytes, uint32_t length, uint32_t offset, int32_t* year,
                                     int32_t* deregistrations, int32_t* deaths)
{
    *year = 0;
    *deregistrations = 0;
    *deaths = 0;
    if (uint64_t(offset) + CALF_DEREGISTRATIONS_ROW_LENGTH > length) {
        debugPrintf("offset+lenRow(%u+%u) exeeds maxArrayLen(%u)\n", offset, unsigned(CALF_DEREGISTRATIONS_ROW_LENGTH),
                    length);
        return;
    }
    *year = readBEInt32(bytes + offset);
    *deregistrations = readBEInt32(bytes + offset + 4);
    *deaths = readBEInt32(bytes + offset + 8);
}

void CalfDeregistrations::parseAllRows(const uint8_t* bytes, uint16_t length)
{
    if (debug)
        debugPrintf("%s\n", "parseAllRows");
    if (length == 0) {
        if (debug)
            debugPrintf("Empty calfderegistrationsrow array passed");
        return;
    }
    // Rows are appended in the order they appear in the bytes and are not sorted here.
    for (uint32_t offset = 0;; offset += CALF_DEREGISTRATIONS_ROW_LENGTH) {
        // Offset 0 is left to extractRow's own check. With length 30, rows are read at offsets 0
        // and 12; at offset 24, 24+12=36 exceeds 30 and the loop ends.
        if (offset > 0 && offset + CALF_DEREGISTRATIONS_ROW_LENGTH > length)
            return;
        // Parsing appends to any rows already present, so this cap counts those rows too.
        if (rows.size() >= CALF_DEREGISTRATIONS_MAX_ROWS) {
            debugPrintf(" !!!!maximum number of rows reached!!!!\n");
            return;
        }
        int32_t year, deregistrations, deaths;
        extractRow(bytes, length, offset, &year, &deregistrations, &deaths);
        // A zero year is the terminator: a gap row ends the table even when rows with data follow
        // it.
        if (year == 0)
            return;
        CalfDeregistrationsRow* row = new (std::nothrow) CalfDeregistrationsRow(year, deregistrations, deaths, debug);
        if (row == nullptr) {
            debugPrintf("Could not allocate calfderegistrationsrowType_t.\n");
            return;
        }
        rows.push_back(row);
    }
}

// Rebuilds the whole row area from the rows in memory and writes it at headerLength. The header
// length must already be the stored one, or the rows land at a different offset than readers
// expect.
int CalfDeregistrations::updateStoredRows()
{
    if (debug)
        debugPrintf("%s\n", "updateStoredRows");
    ZeroedBuffer stored(MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION);
    if (stored.get() == nullptr) {
        debugPrintf("%s ERROR in memory\n", "updateStoredRows");
        return 1;
    }
    // At most 99 rows are written, whatever the vector holds.
    const size_t count = qMin(rows.size(), size_t(CALF_DEREGISTRATIONS_MAX_ROWS));
    for (size_t i = 0; i < count; ++i) {
        const CalfDeregistrationsRow* row = rows[i];
        if (debug)
            debugPrintf("POINTER %p\n", static_cast<const void*>(row));
        // Row i goes to bytes 12*i to 12*i+11; row 2 takes bytes 24 to 35, which sit at file
        // offset headerLength+24.
        uint8_t* slot = stored.get() + CALF_DEREGISTRATIONS_ROW_LENGTH * i;
        writeBEInt32(row->getINT32Value(CalfDeregistrationsRow::VALUE_YEAR), slot);
        writeBEInt32(row->getINT32Value(CalfDeregistrationsRow::VALUE_DEREGISTRATIONS), slot + 4);
        writeBEInt32(row->getINT32Value(CalfDeregistrationsRow::VALUE_DEATHS), slot + 8);
    }
    // One slot more than the rows is written, so the slot after the last row comes from the
    // buffer's unwritten bytes and is where readers look for a zero year. Two rows give 36 bytes;
    // 99 rows give 1200 bytes, which end at byte 1203 when the header is 3 bytes, inside the
    // 1206-byte file.
    const uint32_t length = uint32_t(CALF_DEREGISTRATIONS_ROW_LENGTH * (count + 1));
    const int result = updateContentOfFile(CALF_DEVICE_PATH, CALF_FILE_NAME, headerLength, stored.get(), length);
    if (debug) {
        debugPrintf("inside updateContentOfFile: %i\n", result);
        debugPrintf("%s DONE\n", "updateStoredRows");
    }
    // The file is what is sent back to the device: a failed store must not look like success.
    return result;
}

int CalfDeregistrations::writeHeader()
{
    // Bytes 1 and 2 are 0x00 0x03, the big-endian value 3, which readBE16 at offset 1 reads back
    // as the header length.
    const uint8_t header[CALF_DEREGISTRATIONS_HEADER_LENGTH] = {headerRevision, 0x00, 0x03};
    return updateContentOfFile(CALF_DEVICE_PATH, CALF_FILE_NAME, 0, header, sizeof(header));
}

int CalfDeregistrations::updateStoredFile()
{
    if (debug)
        debugPrintf("%s overwrite: \n", "updateStoredFile");
    int result;
    // When the header length is already 3, only the header is rewritten. Otherwise the rows are
    // reloaded using the header length stored in the file, then written again behind a 3-byte
    // header. Only the header write's result is returned.
    if (headerLength == CALF_DEREGISTRATIONS_HEADER_LENGTH) {
        result = writeHeader();
    } else {
        purgeRowsInMemory();
        restoreCalfDeregistrationsRows();
        headerLength = CALF_DEREGISTRATIONS_HEADER_LENGTH;
        result = writeHeader();
        updateStoredRows();
    }
    if (debug)
        debugPrintf("%s done\n", "updateStoredFile");
    return result;
}

int CalfDeregistrations::addCalfDeregistrationsRowsFromEncodedData(const char* text, int length)
{
    // Nothing changes before the device's data is known to be good: a bad text keeps the table and its file.
    ZeroedBuffer decoded(CALF_DECODED_BUFFER_SIZE);
    if (decoded.get() == nullptr) {
        debugPrintf("allocation of buffer for Encoded decoding failed!\n");
        return LoadResult::NoMemory;
    }
    // The text length is checked before any decoding takes place.
    if (length < 0 || uint32_t(length) > MAX_DEVICE_TEXT_LENGTH) {
        debugPrintf("ERR: strlen too large\n");
        return LoadResult::TextTooLong;
    }
    const uint8_t* data;
    uint32_t dataLength;
    // Without a transport encoding the text bytes are used as they are; a null text gives length 0
    // and so TextNotDecoded.
    if (getEncodingType() == ENCODING_NONE) {
        data = reinterpret_cast<const uint8_t*>(text);
        dataLength = text == nullptr ? 0 : uint32_t(length);
    } else {
        data = decoded.get();
        dataLength = decodeData(text, uint32_t(length), decoded.get(), CALF_DECODED_BUFFER_SIZE);
    }
    if (debug)
        debugPrintf("   maxSize is: %i ; bufDecodedLength: %u\n", length, dataLength);
    if (dataLength == 0)
        return LoadResult::TextNotDecoded;
    uint16_t declaredHeaderLength = 0;
    // The declared header length is read only when the data is longer than the header. For
    // example, 27 bytes that declare 3 pass, while 27 bytes that declare 40 return HeaderTooLong.
    if (dataLength > CALF_DEREGISTRATIONS_HEADER_LENGTH) {
        declaredHeaderLength = readBE16(data + 1);
        if (declaredHeaderLength > dataLength) {
            debugPrintf("headerLength not compatible bufSize: %i, headerLength: %u\n", int(dataLength),
                        unsigned(declaredHeaderLength));
            return LoadResult::HeaderTooLong;
        }
    }

    // This is the first step that changes the table or its file; each return above leaves both
    // untouched.
    const bool emptied = deleteAllCalfDeregistrationsRows();
    // Data of at most 3 bytes holds no rows, so the emptied table is the result.
    if (dataLength <= CALF_DEREGISTRATIONS_HEADER_LENGTH)
        return emptied ? LoadResult::Loaded : LoadResult::RowsNotStored;

    if (data[0] != 0 && debug)
        debugPrintf("headerRevision is 0x%02x; not implemented\n", unsigned(data[0]));
    headerRevision = 0;
    headerLength = declaredHeaderLength;
    // headerLength takes the declared value before this call, so a declared length other than 3
    // takes the rebuild path and ends with the file laid out for a 3-byte header.
    if (updateStoredFile() != 0)
        debugPrintf("%s updateStoredFile error\n", "addCalfDeregistrationsRowsFromEncodedData");
    // The rows follow the header as this table writes it, whatever length the data declared.
    const uint32_t rowBytes = qMin(dataLength - CALF_DEREGISTRATIONS_HEADER_LENGTH, uint32_t(UINT16_MAX));
    parseAllRows(data + CALF_DEREGISTRATIONS_HEADER_LENGTH, static_cast<uint16_t>(rowBytes));
    return updateStoredRows() == 0 ? LoadResult::Loaded : LoadResult::RowsNotStored;
}

int CalfDeregistrations::convertFileContentToEncoded(char* output, int capacity)
{
    ZeroedBuffer file(CALF_FILE_READ_BUFFER_SIZE);
    if (file.get() == nullptr) {
        debugPrintf("%s - allocation failed\n", "convertFileContentToEncoded");
        return 0;
    }
    // The size is taken from the stored header and from the row scan below, not from readFile's
    // result.
    readFile(CALF_DEVICE_PATH, CALF_FILE_NAME, file.get(), MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION, 0);
    const uint32_t storedHeaderLength = readBE16(file.get() + 1);
    uint32_t count = 0;
    if (storedHeaderLength <= MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION) {
        // Count the rows up to the terminator, never past the file and never more than the table holds.
        while (count < CALF_DEREGISTRATIONS_MAX_ROWS) {
            // With a header length of 3, row 2 starts at offset 3+24=27.
            const uint32_t offset = storedHeaderLength + CALF_DEREGISTRATIONS_ROW_LENGTH * count;
            if (offset + CALF_DEREGISTRATIONS_ROW_LENGTH > MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION
                || readBEInt32(file.get() + offset) == 0)
                break;
            ++count;
        }
    }
    // With a header length of 3 and two rows, the size is 27 bytes. A header length beyond the
    // file size gives 0.
    const uint32_t size = storedHeaderLength > MAX_SIZE_CALF_DEREGISTRATIONS_ALLOCATION
                              ? 0
                              : storedHeaderLength + CALF_DEREGISTRATIONS_ROW_LENGTH * count;
    if (size == 0) {
        debugPrintf("%s readFile failed\n", "convertFileContentToEncoded");
        return 0;
    }
    if (output == nullptr || capacity <= 0) {
        debugPrintf("%s - buffer is invalid\n", "convertFileContentToEncoded");
        return 0;
    }
    const uint32_t textLength = encodeData(file.get(), size, output, uint32_t(capacity));
    if (textLength == 0)
        debugPrintf("%s - something went wrong; i32_fileContentSize: %i\n", "convertFileContentToEncoded", int(size));
    return int(textLength);
}

int CalfDeregistrations::printAllCalfDeregistrationsRowsEncodedasJSON(PrintCallback print)
{
    const ZeroedBuffer buffer(CALF_TEXT_BUFFER_SIZE);
    char* text = buffer.chars();
    if (text == nullptr) {
        debugPrintf("%s - allocation failed\n", "printAllCalfDeregistrationsRowsEncodedasJSON");
        return PrintFailed;
    }
    // A failed encode gives a length of 0 or less, and the import object is then printed with
    // empty data.
    const int textLength = convertFileContentToEncoded(text, int(CALF_TEXT_BUFFER_SIZE));
    return printImportObject(print, text, uint32_t(qMax(textLength, 0)));
}

// Each piece is printed only while the previous one succeeded; the result is the sum of the
// printed counts, or PrintFailed after the first negative count.
int CalfDeregistrations::printImportObject(PrintCallback print, const char* text, uint32_t length)
{
    int total = 0;
    int printed = print(" { \"cmd\": \"importCalfDeregistrationsData\",\n");
    if (printed >= 0) {
        total += printed;
        printed = print("   \"data\": \"");
    }
    if (printed >= 0) {
        total += printed;
        printed = printTransportTextInLines(print, text, length);
    }
    if (printed >= 0) {
        total += printed;
        printed = print("\"\n");
    }
    if (printed >= 0) {
        total += printed;
        printed = print(" }\n");
    }
    if (printed < 0)
        return PrintFailed;
    return total + printed;
}

int CalfDeregistrations::addCalfDeregistrationsRow(int32_t year, int32_t deregistrations, int32_t deaths)
{
    if (debug)
        debugPrintf("%s\n year %i", "addCalfDeregistrationsRow", year);
    // The checks run in order: a full table, then a year already present, then allocation. An
    // allocation failure returns 0 and leaves the table and the file unchanged.
    if (rows.size() >= CALF_DEREGISTRATIONS_MAX_ROWS)
        return AddRowResult::TableFull;
    bool found = false;
    getRowByYear(year, &found);
    if (found)
        return AddRowResult::YearTaken;
    CalfDeregistrationsRow* row = new (std::nothrow) CalfDeregistrationsRow(year, deregistrations, deaths, debug);
    if (row == nullptr)
        return 0;
    insertRowSortedByYear(row);
    return updateStoredRows();
}

// The new row goes after every row with a year less than or equal to its own, so an ascending
// order is kept and equal years go last. Inserting 2020 into 2019 and 2021 places it before 2021.
void CalfDeregistrations::insertRowSortedByYear(CalfDeregistrationsRow* row)
{
    const int32_t year = row->getINT32Value(CalfDeregistrationsRow::VALUE_YEAR);
    auto position = rows.begin();
    while (position != rows.end() && (*position)->getINT32Value(CalfDeregistrationsRow::VALUE_YEAR) <= year)
        ++position;
    rows.insert(position, row);
}

bool CalfDeregistrations::deleteAllCalfDeregistrationsRows()
{
    if (debug)
        debugPrintf("-------%s---------\n", "deleteAllCalfDeregistrationsRows");
    purgeRowsInMemory();
    // An empty table still writes one slot at headerLength, which ends the stored rows.
    return updateStoredRows() == 0;
}

// Removes every row with the year and frees it. When no row matches, the result is true and the
// file is not written.
bool CalfDeregistrations::deleteCalfDeregistrationsRow(int32_t year)
{
    if (debug)
        debugPrintf("-------%s---------\n", "deleteCalfDeregistrationsRow");
    bool removed = false;
    for (auto it = rows.begin(); it != rows.end();) {
        if ((*it)->getINT32Value(CalfDeregistrationsRow::VALUE_YEAR) == year) {
            delete *it;
            it = rows.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed)
        return true;
    return updateStoredRows() == 0;
}

// The index follows the current row order, and the row keeps its position whatever its new year
// is.
int CalfDeregistrations::updateRowAt(int32_t year, int32_t deregistrations, int32_t deaths, uint16_t index)
{
    if (index >= rows.size())
        return UpdateRowResult::NoSuchRow;
    rows[index]->setValues(year, deregistrations, deaths);
    return updateStoredRows();
}

void CalfDeregistrations::purgeRowsInMemory()
{
    if (debug)
        debugPrintf("%s\n", "purgeRowsInMemory");
    for (CalfDeregistrationsRow* row : rows)
        delete row;
    rows.clear();
}

uint16_t CalfDeregistrations::getNumberOfRows() const
{
    return static_cast<uint16_t>(rows.size());
}

uint16_t CalfDeregistrations::getMaxNumberOfRows() const
{
    return CALF_DEREGISTRATIONS_MAX_ROWS;
}

// Returns the first row with the year. The pointer stays owned by the table and is freed by any
// purge or delete.
CalfDeregistrationsRow* CalfDeregistrations::getRowByYear(int32_t year, bool* found) const
{
    const int index = getIndexOfYear(year, found);
    return index < 0 ? nullptr : rows[size_t(index)];
}

int CalfDeregistrations::getIndexOfYear(int32_t year, bool* found) const
{
    if (found)
        *found = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->getINT32Value(CalfDeregistrationsRow::VALUE_YEAR) == year) {
            if (found)
                *found = true;
            return int(i);
        }
    }
    return -1;
}

CalfDeregistrationsRow* CalfDeregistrations::getRowAt(uint16_t index, bool* found) const
{
    if (found)
        *found = false;
    if (index >= rows.size())
        return nullptr;
    if (found)
        *found = true;
    return rows[index];
}

// Out of range gives a default row: all values 0 and debug off.
CalfDeregistrationsRow CalfDeregistrations::getRowCopyAt(uint16_t index) const
{
    if (index >= rows.size())
        return CalfDeregistrationsRow();
    return CalfDeregistrationsRow(*rows[index]);
}

// An unknown type reads as 0 in every row, so searching such a type for the value 0 matches any
// row.
bool CalfDeregistrations::hasRowWithValue(uint8_t type, int32_t value) const
{
    for (const CalfDeregistrationsRow* row : rows) {
        if (row->getINT32Value(type) == value)
            return true;
    }
    return false;
}

// The flag is passed on to every row already held; rows created later take the table's flag from
// their constructor.
void CalfDeregistrations::setDebug(bool enabled)
{
    debug = enabled;
    for (CalfDeregistrationsRow* row : rows)
        row->setDebug(enabled);
}

void CalfDeregistrations::printContent(PrintCallback print) const
{
    print("\n");
    print("#########################\n");
    print("##CalfDeregistrations::printContent##\n");
    print("########## begin ########\n");
    print("#########################\n");
    print("%sheaderLength: %u\n", " ", unsigned(headerLength));
    for (const CalfDeregistrationsRow* row : rows)
        row->printContent(" ", print);
    print("#######################\n");
    print("########## end ########\n");
    print("#######################\n");
}
