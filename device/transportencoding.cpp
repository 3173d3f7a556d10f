/*
 * Converts device files to and from the text carried in the device's JSON: a compression step
 * (none or LZO1X-1) and an encoding step (none, base64 or the yEnc variant), each chosen by a
 * file-level mode that the dispatchers encodeData, decodeData, u2Compress and u2DeCompress read on
 * every call. The modes start as base64 with LZO1X-1 and change only through the setters or the
 * device's mode text, so they apply to all later calls. Every codec writes into the caller's
 * buffer and checks the given capacity first or byte by byte. A CRC-16 and a line printer complete
 * the transport helpers.
 */
#include "device/transportencoding.h"

#include <QStringList>

#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstring>

namespace {

// Shared by every caller; setTransportModesFromMetaText overwrites both.
int encodingType = ENCODING_BASE64;
int compressionType = COMPRESSION_LZO1X_1;

// The compressor's dictionary: LZO1X_1_MEM_COMPRESS bytes, which is 128 KiB with 8-byte pointers.
lzo_align_t compressWorkMemory[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)];

// lzo1x_1_compress takes no output bound, so input whose worst case does not fit the caller's buffer is
// compressed here first and copied only when the result fits.
constexpr uint32_t MAX_COMPRESS_INPUT = MAX_DEVICE_TEXT_LENGTH;
// Upper bound of LZO1X-1 output for a given input length, e.g. 16384 bytes give 16384 + 1024 + 67
// = 17475.
constexpr uint32_t lzoWorstCase(uint32_t length)
{
    return length + length / 16 + 64 + 3;
}
// Sized for the longest device text: 65536 + 4096 + 67 = 69699 bytes, file-level like the work
// memory, so every compression shares it.
unsigned char compressScratch[lzoWorstCase(MAX_COMPRESS_INPUT)];

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool lzoReady()
{
    // The static runs lzo_init once; its result is kept, so after a failure every later call
    // prints the messages again and fails without retrying.
    static const int initResult = lzo_init();
    if (initResult == LZO_E_OK)
        return true;
    puts("internal error - lzo_init() failed !!!");
    puts("(this usually indicates a compiler bug - try recompiling\nwithout optimizations, and enable "
         "'-DLZO_DEBUG' for diagnostics)");
    return false;
}

// Both directions refuse the same way before touching a buffer: 3 while the library is not ready, LZO_E_ERROR
// for a missing buffer; 0 when the call may go ahead.
int unusableArguments(const uint8_t* input, uint32_t inputLength, const uint8_t* output, const uint32_t* outputLength)
{
    if (!lzoReady())
        return 3;
    // A null input is accepted with length 0, so an empty file passes on to the codecs.
    if (outputLength == nullptr || output == nullptr || (input == nullptr && inputLength > 0))
        return LZO_E_ERROR;
    return LZO_E_OK;
}

int copyUncompressed(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
                     uint32_t outputCapacity)
{
    if (inputLength > outputCapacity)
        return LZO_E_OUTPUT_OVERRUN;
    // The copy is skipped for length 0, so memcpy never sees a null input.
    if (inputLength > 0)
        memcpy(output, input, inputLength);
    *outputLength = inputLength;
    return LZO_E_OK;
}

int compressLzo(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
                uint32_t outputCapacity)
{
    lzo_uint compressedLength = 0;
    // When even the worst case fits, the library writes straight into the caller's buffer.
    // Example: a 16384-byte animal file into a 16384-byte buffer has a worst case of 17475, so it
    // takes the scratch path below.
    if (lzoWorstCase(inputLength) <= outputCapacity) {
        const int result = lzo1x_1_compress(input, inputLength, output, &compressedLength, compressWorkMemory);
        if (result == LZO_E_OK)
            *outputLength = static_cast<uint32_t>(compressedLength);
        return result;
    }
    // Longer input could overrun the scratch buffer, which is sized for MAX_COMPRESS_INPUT.
    if (inputLength > MAX_COMPRESS_INPUT)
        return LZO_E_OUTPUT_OVERRUN;
    const int result = lzo1x_1_compress(input, inputLength, compressScratch, &compressedLength, compressWorkMemory);
    if (result != LZO_E_OK)
        return result;
    if (compressedLength > outputCapacity)
        return LZO_E_OUTPUT_OVERRUN;
    memcpy(output, compressScratch, compressedLength);
    *outputLength = static_cast<uint32_t>(compressedLength);
    return LZO_E_OK;
}

// Each character's six bits, padding as 0 with its own mark, every other character as invalidBase64: the
// decoder of a full device's export answer looks up tens of millions of characters.
const uint8_t invalidBase64 = 0xFF;
const uint8_t base64Padding = 0x40;

struct Base64Table
{
    uint8_t values[256];

    constexpr Base64Table() : values()
    {
        for (int c = 0; c < 256; ++c)
            values[c] = invalidBase64;
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = uint8_t(i);
            values['a' + i] = uint8_t(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = uint8_t(52 + i);
        values[uint8_t('+')] = 62;
        values[uint8_t('/')] = 63;
        values[uint8_t('=')] = base64Padding;
    }
};

constexpr Base64Table base64Table;

bool isBase64Char(char c)
{
    return base64Table.values[uint8_t(c)] != invalidBase64;
}

uint8_t base64Value(char c)
{
    const uint8_t value = base64Table.values[uint8_t(c)];
    // Padding maps to 0, so a padded group decodes with zero bits in its missing places.
    return value < base64Padding ? value : 0;
}

// The characters the device's JSON reader would misread; they travel as '=' and the character plus 64.
bool yEncNeedsEscape(uint8_t c)
{
    switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case ',':
    case '.':
    case ':':
    case ';':
    case '=':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

int modeTextPart(const QStringList& parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    // Base 10, so "1.1.5" gives 1 for part 0 and 1 for part 1, and a text "2" gives compression 0
    // since part 1 is absent.
    const int value = parts.at(index).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

int getEncodingType()
{
    return encodingType;
}

void setEncodingType(int type)
{
    encodingType = type;
}

int getCompressionType()
{
    return compressionType;
}

void setCompressionType(int type)
{
    compressionType = type;
}

void setTransportModesFromMetaText(const QString& meta)
{
    const QStringList parts = meta.split(QLatin1Char('.'));
    setEncodingType(modeTextPart(parts, 0));
    setCompressionType(modeTextPart(parts, 1));
}

QString transportModeText(int count)
{
    return transportModeText(getEncodingType(), getCompressionType(), count);
}

QString transportModeText(int encoding, int compression, int count)
{
    return QStringLiteral("%1.%2.%3").arg(encoding).arg(compression).arg(count);
}

uint32_t encodeData(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity)
{
    switch (encodingType) {
    case ENCODING_NONE:
        // Unlike base64, this mode writes no terminator, so the capacity only needs the input
        // length.
        if (output == nullptr || inputLength > outputCapacity) {
            printf("wrong size inputSize: %u ; outputSize: %u\n", inputLength, outputCapacity);
            return 0;
        }
        if (inputLength > 0)
            memcpy(output, input, inputLength);
        return inputLength;
    case ENCODING_BASE64:
        return base64_encode(input, inputLength, output, outputCapacity);
    case ENCODING_YENC:
        return yEnc_encode(input, inputLength, output, outputCapacity);
    default:
        return 0;
    }
}

uint32_t decodeData(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity)
{
    switch (encodingType) {
    case ENCODING_NONE:
        return textLength;
    case ENCODING_BASE64:
        return base64_decode(text, textLength, output, outputCapacity);
    case ENCODING_YENC:
        return yEnc_decode(text, textLength, output, outputCapacity);
    default:
        return 0;
    }
}

int u2Compress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
               uint32_t outputCapacity)
{
    if (const int fault = unusableArguments(input, inputLength, output, outputLength))
        return fault;
    // Both modes check the same arguments first; only the library's LZO path needs the work
    // memory.
    switch (compressionType) {
    case COMPRESSION_NONE:
        return copyUncompressed(input, inputLength, output, outputLength, outputCapacity);
    case COMPRESSION_LZO1X_1:
        return compressLzo(input, inputLength, output, outputLength, outputCapacity);
    default:
        return LZO_E_OK;
    }
}

int u2DeCompress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength,
                 uint32_t outputCapacity)
{
    if (const int fault = unusableArguments(input, inputLength, output, outputLength))
        return fault;
    switch (compressionType) {
    case COMPRESSION_NONE:
        return copyUncompressed(input, inputLength, output, outputLength, outputCapacity);
    case COMPRESSION_LZO1X_1: {
        // The capacity goes in as the library's output bound; *outputLength is written with
        // whatever the library reports, whatever the result.
        lzo_uint decompressedLength = outputCapacity;
        const int result = lzo1x_decompress_safe(input, inputLength, output, &decompressedLength, nullptr);
        *outputLength = static_cast<uint32_t>(decompressedLength);
        return result;
    }
    default:
        return LZO_E_OK;
    }
}

uint32_t base64_encode(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity)
{
    // Four characters for each started group of three bytes, counted in 64 bits so a length near
    // the uint32 limit cannot wrap. Example: 4 bytes give 8 characters and need a capacity of 9
    // for the terminator.
    const uint64_t textLength = 4 * ((uint64_t(inputLength) + 2) / 3);
    if (textLength + 1 > outputCapacity) {
        printf("wrong size inputSize: %u ; outputSize: %u\n", inputLength, outputCapacity);
        return 0;
    }
    if (output == nullptr) {
        puts("encodedData == NULL");
        return 0;
    }
    uint32_t out = 0;
    // A final group of 1 or 2 bytes is filled with zero bits, and the places they would have taken
    // become '='.
    for (uint32_t in = 0; in < inputLength; in += 3) {
        const uint32_t remaining = inputLength - in;
        const uint32_t group = (uint32_t(input[in]) << 16) | (remaining > 1 ? uint32_t(input[in + 1]) << 8 : 0)
                               | (remaining > 2 ? uint32_t(input[in + 2]) : 0);
        output[out++] = base64Alphabet[(group >> 18) & 0x3F];
        output[out++] = base64Alphabet[(group >> 12) & 0x3F];
        output[out++] = remaining > 1 ? base64Alphabet[(group >> 6) & 0x3F] : '=';
        output[out++] = remaining > 2 ? base64Alphabet[group & 0x3F] : '=';
    }
    output[out] = '\0';
    return out;
}

uint32_t base64_decode(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity)
{
    if (textLength % 4 != 0) {
        puts("inputLength must be multiple of four bytes");
        return 0;
    }
    // A first bound from the unpadded size: 8 characters may yield up to 6 bytes.
    if (3 * uint64_t(textLength / 4) > outputCapacity) {
        printf("wrong size inputSize: %u ; decodedBufSize: %u\n", textLength, outputCapacity);
        return 0;
    }
    if (output == nullptr || (text == nullptr && textLength > 0))
        return 0;
    uint32_t count = 0;
    for (uint32_t in = 0; in < textLength; in += 4) {
        const char* group = text + in;
        for (int i = 0; i < 4; ++i) {
            // '=' passes this test, since the table marks it as padding rather than invalid.
            if (!isBase64Char(group[i])) {
                printf("base64_isvalidchar: %c\n", group[i]);
                return 0;
            }
        }
        // Padding can only complete a group; a group that starts with it carries no byte.
        if (group[0] == '=' || group[1] == '=') {
            printf("base64_isvalidchar: %c\n", '=');
            return 0;
        }
        const uint32_t value = (uint32_t(base64Value(group[0])) << 18) | (uint32_t(base64Value(group[1])) << 12)
                               | (uint32_t(base64Value(group[2])) << 6) | base64Value(group[3]);
        output[count++] = static_cast<uint8_t>(value >> 16);
        // A padded group ends decoding; characters after it are not read. "xx==" yields one byte,
        // "xxx=" two.
        if (group[2] == '=')
            break;
        output[count++] = static_cast<uint8_t>(value >> 8);
        if (group[3] == '=')
            break;
        output[count++] = static_cast<uint8_t>(value);
    }
    // The terminator must stay inside the caller's buffer: an output that fills it exactly is refused.
    if (count >= outputCapacity) {
        printf("wrong size inputSize: %u ; decodedBufSize: %u\n", textLength, outputCapacity);
        return 0;
    }
    output[count] = 0;
    return count;
}

uint32_t yEnc_encode(const uint8_t* input, uint32_t inputLength, char* output, uint32_t outputCapacity)
{
    if (output == nullptr) {
        printf("...%s encodedData == NULL\n", "yEnc_encode");
        return 0;
    }
    uint32_t out = 0;
    for (uint32_t in = 0; in < inputLength; ++in) {
        // The shift of 42 wraps modulo 256. Example: byte 214 becomes 0, which must be escaped and
        // travels as '=' followed by '@' (64).
        const uint8_t c = static_cast<uint8_t>(input[in] + 42);
        const bool escaped = yEncNeedsEscape(c);
        // Checked before each write, so the loop never writes past the capacity; at most two
        // characters per byte.
        if (uint64_t(out) + (escaped ? 2 : 1) > outputCapacity) {
            printf("wrong size inputSize: %u ; outputSize: %u\n", inputLength, outputCapacity);
            return 0;
        }
        if (escaped) {
            output[out++] = '=';
            output[out++] = static_cast<char>(static_cast<uint8_t>(c + 64));
        } else {
            output[out++] = static_cast<char>(c);
        }
    }
    return out;
}

uint32_t yEnc_decode(const char* text, uint32_t textLength, uint8_t* output, uint32_t outputCapacity)
{
    if (output == nullptr || (text == nullptr && textLength > 0))
        return 0;
    uint32_t count = 0;
    for (uint32_t in = 0; in < textLength; ++in) {
        const uint8_t c = static_cast<uint8_t>(text[in]);
        // Line breaks carry no data, so text split into lines decodes as one.
        if (c == '\r' || c == '\n')
            continue;
        uint8_t value;
        if (c == '=') {
            // A lone '=' at the very end has no partner and ends the text.
            if (in + 1 >= textLength)
                break;
            // Undoes both shifts at once, 64 + 42 = 106: '@' (64) minus 106 wraps back to 214.
            value = static_cast<uint8_t>(static_cast<uint8_t>(text[++in]) - 106);
        } else {
            value = static_cast<uint8_t>(c - 42);
        }
        // Checked before each write; the output holds exactly outputCapacity bytes at most, with
        // no terminator.
        if (count >= outputCapacity) {
            printf("wrong size inputSize: %u ; decodedBufSize: %u\n", textLength, outputCapacity);
            return 0;
        }
        output[count++] = value;
    }
    return count;
}

uint16_t crc16Ccitt(const uint8_t* data, uint32_t length)
{
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // Each byte enters the high half of the register, then eight shifts feed back the
        // polynomial whenever the top bit falls out; empty input gives 0.
        crc = static_cast<uint16_t>(crc ^ (uint16_t(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

int printTransportTextInLines(PrintCallback print, const char* text, uint32_t textLength)
{
    // One line plus its terminator, since the callback receives a C string.
    char piece[TRANSPORT_LINE_LENGTH + 1];
    int total = 0;
    for (uint32_t start = 0; start < textLength; start += TRANSPORT_LINE_LENGTH) {
        // Example: 130 characters print as pieces of 64, 64 and 2.
        const uint32_t pieceLength = qMin(TRANSPORT_LINE_LENGTH, textLength - start);
        memcpy(piece, text + start, pieceLength);
        piece[pieceLength] = '\0';
        const int printed = print("%s\n", piece);
        if (printed < 0)
            return PrintFailed;
        total += printed;
    }
    return total;
}
