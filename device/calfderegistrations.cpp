#include "device/calfderegistrations.h"

CalfDeregistrations::CalfDeregistrations(bool dbg) : debug(dbg) {}
CalfDeregistrations::CalfDeregistrations() = default;
CalfDeregistrations::~CalfDeregistrations() = default;
void CalfDeregistrations::CalfDeregistrationsInit() {}
int CalfDeregistrations::restoreCalfDeregistrationsRows() { return 1; }
void CalfDeregistrations::parseAllRows(const uint8_t*, uint16_t) {}
int CalfDeregistrations::updateStoredRows() { return 0; }
int CalfDeregistrations::updateStoredFile() { return 0; }
int CalfDeregistrations::addCalfDeregistrationsRowsFromEncodedData(const char*, int) { return 0; }
int CalfDeregistrations::convertFileContentToEncoded(char*, int) { return 0; }
int CalfDeregistrations::printAllCalfDeregistrationsRowsEncodedasJSON(PrintCallback) { return 0; }
int CalfDeregistrations::addCalfDeregistrationsRow(int32_t, int32_t, int32_t) { return 0; }
bool CalfDeregistrations::deleteAllCalfDeregistrationsRows() { return true; }
bool CalfDeregistrations::deleteCalfDeregistrationsRow(int32_t) { return true; }
int CalfDeregistrations::updateRowAt(int32_t, int32_t, int32_t, uint16_t) { return 0; }
void CalfDeregistrations::purgeRowsInMemory() {}
uint16_t CalfDeregistrations::getNumberOfRows() const { return 0; }
uint16_t CalfDeregistrations::getMaxNumberOfRows() const { return CALF_DEREGISTRATIONS_MAX_ROWS; }
CalfDeregistrationsRow* CalfDeregistrations::getRowByYear(int32_t, bool* f) const { *f = false; return nullptr; }
int CalfDeregistrations::getIndexOfYear(int32_t, bool* f) const { *f = false; return -1; }
CalfDeregistrationsRow* CalfDeregistrations::getRowAt(uint16_t, bool* f) const { *f = false; return nullptr; }
CalfDeregistrationsRow CalfDeregistrations::getRowCopyAt(uint16_t) const { return CalfDeregistrationsRow(); }
bool CalfDeregistrations::hasRowWithValue(uint8_t, int32_t) const { return false; }
void CalfDeregistrations::setDebug(bool) {}
void CalfDeregistrations::printContent(PrintCallback) const {}
void CalfDeregistrations::extractRow(const uint8_t*, uint32_t, uint32_t, int32_t*, int32_t*, int32_t*) {}
void CalfDeregistrations::insertRowSortedByYear(CalfDeregistrationsRow*) {}
int CalfDeregistrations::writeHeader() { return 0; }
