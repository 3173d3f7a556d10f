// LZO1X decompression of device data into the animal buffer and a tight one, and the compression round trip.
#include "device/transportencoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// Decompression into each capacity comes first. Then, for inputs no longer than an animal file,
// compressing and decompressing again must give back exactly the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_DEVICE_TEXT_LENGTH)
        return 0;
    setCompressionType(COMPRESSION_LZO1X_1);
    const uint32_t length = uint32_t(size);
    // With the 64-byte buffer, any input that expands beyond 64 bytes runs into the limit. The
    // return value is not checked, since malformed input may fail; only the reported length must
    // stay within the buffer.
    for (uint32_t capacity : {ANIMAL_DECOMPRESSED_BUFFER_SIZE, uint32_t(64)}) {
        std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
        uint32_t outputLength = 0;
        u2DeCompress(data, length, output.get(), &outputLength, capacity);
        if (outputLength > capacity)
            abort();
    }

    // Longer inputs stop here, because the round-trip buffers are sized for one animal file.
    if (length > ANIMAL_FILE_SIZE)
        return 0;
    std::unique_ptr<uint8_t[]> compressed(new uint8_t[ANIMAL_COMPRESSED_BUFFER_SIZE]);
    uint32_t compressedLength = 0;
    // A failed compression is not a finding. Only a compression that succeeds must round-trip.
    if (u2Compress(data, length, compressed.get(), &compressedLength, ANIMAL_COMPRESSED_BUFFER_SIZE) != 0)
        return 0;
    std::unique_ptr<uint8_t[]> restored(new uint8_t[ANIMAL_DECOMPRESSED_BUFFER_SIZE]);
    uint32_t restoredLength = 0;
    if (u2DeCompress(compressed.get(), compressedLength, restored.get(), &restoredLength,
                     ANIMAL_DECOMPRESSED_BUFFER_SIZE)
            != 0
        || restoredLength != length || (length > 0 && memcmp(restored.get(), data, length) != 0))
        abort();
    return 0;
}
