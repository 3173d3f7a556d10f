#pragma once

#include "device/deviceprint.h"

#include <QString>

#include <cstdint>

// Device files travel inside the device's JSON as text: optionally LZO1X-1 compressed (animal files only),
// then encoded as base64 or as the device's yEnc variant. All codecs work on caller buffers and check the
// capacity they are given; none allocates.

enum TransportEncoding { ENCODING_NONE = 0, ENCODING_BASE64 = 1, ENCODING_YENC = 2 };
enum TransportCompression { COMPRESSION_NONE = 0, COMPRESSION_LZO1X_1 = 1 };

// Longest text the device may send for one file; longer text is refused before decoding.
constexpr uint32_t MAX_DEVICE_TEXT_LENGTH = 65536;
// Texts are printed to the device in lines of this many characters.
constexpr uint32_t TRANSPORT_LINE_LENGTH = 64;

// Buffer sizes of the callers. Text buffers hold the worst case of either encoding (yEnc doubles at most)
// plus the terminator that base64 writes.
constexpr uint32_t ANIMAL_FILE_SIZE = 16384;
constexpr uint32_t ANIMAL_FILE_READ_BUFFER_SIZE = ANIMAL_FILE_SIZE + 1;
constexpr uint32_t ANIMAL_COMPRESSED_BUFFER_SIZE = ANIMAL_FILE_SIZE;
constexpr uint32_t ANIMAL_TEXT_BUFFER_SIZE = 2 * ANIMAL_COMPRESSED_BUFFER_SIZE + 1;
constexpr uint32_t ANIMAL_DECODED_BUFFER_SIZE = 16387;
constexpr uint32_t ANIMAL_DECOMPRESSED_BUFFER_SIZE = 16387;
constexpr uint32_t CALF_FILE_SIZE = 1206;
constexpr uint32_t CALF_FILE_READ_BUFFER_SIZE = CALF_FILE_SIZE + 1;
constexpr uint32_t CALF_TEXT_BUFFER_SIZE = 2 * CALF_FILE_SIZE + 1;
constexpr uint32_t CALF_DECODED_BUFFER_SIZE = 1209;

int getEncodingType();
void setEncodingType(int type);
int getCompressionType();
void setCompressionType(int type);

// Sets both modes from the device's mode text "encoding.compression.count"; a missing or non-numeric part
// counts as 0, the count is not used.
void setTransportModesFromMetaText(const QString& meta);
// "encoding.compression.count" with the current modes, as sent in startAnimalImport.
QString transportModeText(int count);
QString transportModeText(int encoding, int compression, int count);

// Dispatch by encodingType. Result: text length (encode) or byte count (decode); 0 on failure. With mode 0,
// decodeData writes nothing and returns the text length: the text itself is the data.
uint32_t encodeData(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity);
uint32_t decodeData(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity);

// Dispatch by compressionType. 0 on success with *outputLength set; 3 when the library's initialisation check
// fails; otherwise the library's (negative) error code, LZO_E_OUTPUT_OVERRUN when the result would not fit.
int u2Compress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
               uint32_t outputCapacity);
int u2DeCompress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
                 uint32_t outputCapacity);

// base64 writes a terminating zero byte behind its output; that byte must fit into the capacity as well.
uint32_t base64_encode(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity);
uint32_t base64_decode(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity);

// yEnc writes no terminator.
uint32_t yEnc_encode(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity);
uint32_t yEnc_decode(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no final XOR).
uint16_t crc16Ccitt(const uint8_t* data, uint32_t length);

// Prints the text in pieces of TRANSPORT_LINE_LENGTH characters, each with "%s\n". Result: the sum of the
// callback's results, or -1 as soon as one is negative (the rest is not printed).
int printTransportTextInLines(PrintCallback print, const char* text, uint32_t textLength);
