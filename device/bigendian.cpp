/*
 * Converts between integers and big-endian byte sequences one byte at a time, so any buffer offset
 * works. 64-bit values are handled as a high 32-bit half followed by a low half, and the signed
 * forms reinterpret the same 32 bits.
 */
#include "device/bigendian.h"

uint64_t readBE64(const uint8_t* bytes)
{
    return (uint64_t(readBE32(bytes)) << 32) | readBE32(bytes + 4);
}

uint32_t readBE32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

int32_t readBEInt32(const uint8_t* bytes)
{
    return static_cast<int32_t>(readBE32(bytes));
}

uint16_t readBE16(const uint8_t* bytes)
{
    // The bytes 0x12 0x34 give 0x1234: the first byte is the high one.
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void writeBE64(uint64_t value, uint8_t* bytes)
{
    writeBE32(static_cast<uint32_t>(value >> 32), bytes);
    writeBE32(static_cast<uint32_t>(value), bytes + 4);
}

void writeBE32(uint32_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

void writeBEInt32(int32_t value, uint8_t* bytes)
{
    writeBE32(static_cast<uint32_t>(value), bytes);
}

void writeBE16(uint16_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}
