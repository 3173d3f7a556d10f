#include "device/calfderegistrationsrow.h"

CalfDeregistrationsRow::CalfDeregistrationsRow(int32_t y, int32_t r, int32_t d, bool dbg)
    : year(y), deregistrations(r), deaths(d), debug(dbg) {}
CalfDeregistrationsRow::CalfDeregistrationsRow(bool dbg) : debug(dbg) {}
CalfDeregistrationsRow::CalfDeregistrationsRow() = default;
CalfDeregistrationsRow::CalfDeregistrationsRow(const CalfDeregistrationsRow& o)
    : year(o.year), deregistrations(o.deregistrations), deaths(o.deaths) {}
CalfDeregistrationsRow::~CalfDeregistrationsRow() = default;
int32_t CalfDeregistrationsRow::getINT32Value(uint8_t) const { return 0; }
void CalfDeregistrationsRow::setINT32Value(uint8_t, int32_t) {}
void CalfDeregistrationsRow::setValues(int32_t, int32_t, int32_t) {}
void CalfDeregistrationsRow::clear() {}
void CalfDeregistrationsRow::setDebug(bool) {}
void CalfDeregistrationsRow::printContent(const char*, PrintCallback) const {}
