// yEnc decoding of device text into tight buffers, and the encode-decode round trip with the escape rules.
#include "device/transportencoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The encoder must never emit any of these bytes outside an escape pair; the scan below aborts
// when one appears.
bool mustBeEscaped(uint8_t c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == ',' || c == '.' || c == ':'
           || c == ';' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_DEVICE_TEXT_LENGTH)
        return 0;
    const uint32_t length = uint32_t(size);
    const char* text = reinterpret_cast<const char*>(data);
    // The capacities are full, half and fixed. The half buffer makes the decoder stop at the
    // limit, and the count it returns must stay within whichever capacity it got.
    for (uint32_t capacity : {length, length / 2, uint32_t(CALF_DECODED_BUFFER_SIZE)}) {
        std::unique_ptr<uint8_t[]> output(new uint8_t[capacity ? capacity : 1]);
        if (yEnc_decode(text, length, output.get(), capacity) > capacity)
            abort();
    }

    // Twice the input length leaves room for every byte to be escaped, since each escape takes two
    // characters.
    const uint32_t textCapacity = 2 * length;
    std::unique_ptr<char[]> encoded(new char[textCapacity ? textCapacity : 1]);
    const uint32_t textLength = yEnc_encode(data, length, encoded.get(), textCapacity);
    // The character after an '=' is skipped, so only characters outside escape pairs are checked.
    for (uint32_t i = 0; i < textLength; ++i) {
        if (encoded[i] == '=')
            ++i;
        else if (mustBeEscaped(uint8_t(encoded[i])))
            abort();
    }
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[length ? length : 1]);
    // The decoder gets exactly the original length as capacity, so a correct round trip fills it
    // completely.
    if (yEnc_decode(encoded.get(), textLength, decoded.get(), length) != length)
        abort();
    if (length > 0 && memcmp(decoded.get(), data, length) != 0)
        abort();
    return 0;
}
