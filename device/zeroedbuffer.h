#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Owns one zeroed heap buffer of the device-file code. Allocation yields null instead of throwing, so every
// user checks get() before use, and every way out of the user's scope frees the buffer.
class ZeroedBuffer
{
public:
    explicit ZeroedBuffer(size_t size) : bytes(new (std::nothrow) uint8_t[size]()) { }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    uint8_t* get() const { return bytes.get(); }
    // The same bytes as text, for the transport buffers.
    char* chars() const { return reinterpret_cast<char*>(bytes.get()); }

private:
    std::unique_ptr<uint8_t[]> bytes;
};
