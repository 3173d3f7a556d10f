// base64 decoding of device text into buffers of every relevant capacity, and the encode-decode round trip.
#include "device/transportencoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void decodeInto(const char* text, uint32_t length, uint32_t capacity)
{
    // Allocated at exactly the capacity so that any write past it is caught.
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity ? capacity : 1]);
    const uint32_t count = base64_decode(text, length, output.get(), capacity);
    if (count > 0 && count >= capacity)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_DEVICE_TEXT_LENGTH)
        return 0;
    const uint32_t length = uint32_t(size);
    const char* text = reinterpret_cast<const char*>(data);
    decodeInto(text, length, 3 * (length / 4));
    decodeInto(text, length, 3 * (length / 4) + 1);
    decodeInto(text, length, CALF_DECODED_BUFFER_SIZE);

    const uint32_t textCapacity = 4 * ((length + 2) / 3) + 1;
    std::unique_ptr<char[]> encoded(new char[textCapacity]);
    const uint32_t textLength = base64_encode(data, length, encoded.get(), textCapacity);
    if (length > 0 && textLength != textCapacity - 1)
        abort();
    // The decoder reserves three bytes per group and one for its terminator.
    const uint32_t decodedCapacity = 3 * (textLength / 4) + 1;
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[decodedCapacity]);
    if (base64_decode(encoded.get(), textLength, decoded.get(), decodedCapacity) != length)
        abort();
    if (length > 0 && memcmp(decoded.get(), data, length) != 0)
        abort();
    return 0;
}
