#pragma once

#include <cstdint>

// Every multi-byte field of the device's files is big-endian and may lie at any byte offset, so the helpers
// assemble values byte by byte instead of casting the buffer.
uint64_t readBE64(const uint8_t* bytes);
uint32_t readBE32(const uint8_t* bytes);
int32_t readBEInt32(const uint8_t* bytes);
uint16_t readBE16(const uint8_t* bytes);

void writeBE64(uint64_t value, uint8_t* bytes);
void writeBE32(uint32_t value, uint8_t* bytes);
void writeBEInt32(int32_t value, uint8_t* bytes);
void writeBE16(uint16_t value, uint8_t* bytes);
