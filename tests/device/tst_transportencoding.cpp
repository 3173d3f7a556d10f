/*
 * Unit tests for the device transport path, which turns an animal or calf file into printable text
 * and back. A file is LZO-compressed with u2Compress, encoded with base64 or yEnc through
 * encodeData, and reversed with decodeData and u2DeCompress. The encoding and compression modes
 * are process-wide settings that several tests change, so init restores them before every test
 * function. Error paths are checked by capturing stdout with StdoutCapture and comparing the exact
 * messages, and by filling buffers with guard bytes that must survive a refused call.
 */
#include "device/bigendian.h"
#include "device/transportencoding.h"
#include "support/stdoutcapture.h"

#include <QRandomGenerator>
#include <QtTest>

#include <lzo/lzo1x.h>

namespace {

// Each int is truncated to a char, so values 128 to 255 can be written as plain numbers.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// The generator is seeded, so every run produces the same bytes and the fixed lengths checked
// below stay valid.
QByteArray randomBytes(int length, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

const uint8_t* u8(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

uint8_t* u8(QByteArray& bytes)
{
    return reinterpret_cast<uint8_t*>(bytes.data());
}

// The file of a freshly created animal without measurements: revision 4, header length 64, zero fields.
QByteArray emptyAnimalHeader()
{
    QByteArray header = bytesOf({0x04, 0x00, 0x40});
    header.append(QByteArray(61, '\0'));
    return header;
}

} // namespace

class TestTransportEncoding : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so a test that switches the global encoding or compression
    // cannot leak its mode into the next one.
    void init()
    {
        setEncodingType(ENCODING_BASE64);
        setCompressionType(COMPRESSION_LZO1X_1);
    }

    void bigEndianFields()
    {
        // Eleven bytes leave room for the 64-bit write at offset 3, which covers indices 3 to 10.
        // The odd offsets check that unaligned addresses work.
        uint8_t bytes[11] = {};
        writeBE32(0x11223344u, bytes + 1);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes + 1), 4), bytesOf({0x11, 0x22, 0x33, 0x44}));
        QCOMPARE(readBE32(bytes + 1), 0x11223344u);

        const uint8_t minusTwo[] = {0xFF, 0xFF, 0xFF, 0xFE};
        QCOMPARE(readBEInt32(minusTwo), -2);
        const uint8_t three[] = {0x00, 0x03};
        QCOMPARE(readBE16(three), uint16_t(3));

        writeBE64(0x0102030405060708ull, bytes + 3);
        QCOMPARE(bytes[3], uint8_t(0x01));
        QCOMPARE(bytes[10], uint8_t(0x08));
        QCOMPARE(readBE64(bytes + 3), 0x0102030405060708ull);

        // Writing -2 as signed must give the same bytes as 0xFFFFFFFE written unsigned.
        writeBEInt32(-2, bytes);
        QCOMPARE(readBE32(bytes), 0xFFFFFFFEu);
        writeBE16(0xABCD, bytes + 5);
        QCOMPARE(readBE16(bytes + 5), uint16_t(0xABCD));
    }

    void crc16IsXmodem()
    {
        const QByteArray check("123456789");
        // 0x31C3 is the standard XMODEM check value for "123456789". An empty input returns the
        // initial value 0.
        QCOMPARE(crc16Ccitt(u8(check), uint32_t(check.size())), uint16_t(0x31C3));
        QCOMPARE(crc16Ccitt(nullptr, 0), uint16_t(0));
    }

    void base64Encode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("three zero bytes") << QByteArray(3, '\0') << QByteArray("AAAA");
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << QByteArray("AA==");
        QTest::newRow("two zero bytes") << QByteArray(2, '\0') << QByteArray("AAA=");
        QTest::newRow("rfc f") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("rfc foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
        QTest::newRow("rfc foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
        QTest::newRow("high bits") << bytesOf({0xFB, 0xFF, 0xBF}) << QByteArray("+/+/");
        QTest::newRow("empty calf table") << bytesOf({0x00, 0x00, 0x03}) << QByteArray("AAAD");
    }

    void base64Encode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, text);
        // Four spare bytes filled with 'x' show that exactly one terminator is written after the
        // text and nothing beyond it.
        QByteArray output(text.size() + 4, 'x');
        QCOMPARE(base64_encode(u8(input), uint32_t(input.size()), output.data(), uint32_t(output.size())),
                 uint32_t(text.size()));
        QCOMPARE(output.left(text.size()), text);
        QCOMPARE(output.at(text.size()), '\0');
        QCOMPARE(output.at(text.size() + 1), 'x');

        // The spare 'y' bytes show that decoding also writes a zero byte right after the decoded
        // data.
        QByteArray decoded(input.size() + 4, 'y');
        QCOMPARE(base64_decode(text.constData(), uint32_t(text.size()), u8(decoded), uint32_t(decoded.size())),
                 uint32_t(input.size()));
        QCOMPARE(decoded.left(input.size()), input);
        QCOMPARE(decoded.at(input.size()), '\0');
    }

    void base64EncodeKeepsTerminatorInside()
    {
        const QByteArray input(3, '\0');
        QByteArray output(6, 'x');
        StdoutCapture capture;
        // Three bytes encode to four characters plus a terminator. A capacity of 4 is refused and
        // leaves the buffer untouched, while 5 succeeds.
        QCOMPARE(base64_encode(u8(input), 3, output.data(), 4), 0u);
        QCOMPARE(base64_encode(u8(input), 3, nullptr, 5), 0u);
        QCOMPARE(capture.take(), QByteArray("wrong size inputSize: 3 ; outputSize: 4\nencodedData == NULL\n"));
        QCOMPARE(output, QByteArray(6, 'x'));
        QCOMPARE(base64_encode(u8(input), 3, output.data(), 5), 4u);
        QCOMPARE(output, QByteArray("AAAA\0x", 6));
    }

    void base64DecodeFailures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("seven characters")
            << QByteArray("AAAAAAA") << 16 << QByteArray("inputLength must be multiple of four bytes\n");
        QTest::newRow("carriage return") << QByteArray("AA\rA") << 16 << QByteArray("base64_isvalidchar: \r\n");
        QTest::newRow("line feed in second group")
            << QByteArray("AAAAA\nAA") << 16 << QByteArray("base64_isvalidchar: \n\n");
        QTest::newRow("url alphabet") << QByteArray("AA-_") << 16 << QByteArray("base64_isvalidchar: -\n");
        QTest::newRow("padding first") << QByteArray("=AAA") << 16 << QByteArray("base64_isvalidchar: =\n");
        // The size checks show that decoding needs more than three bytes per group. For example, 8
        // characters make 2 groups, which need 6 bytes, so 5 fails. 4 characters need 3 bytes, and
        // a capacity of 3 fails because the terminator does not fit.
        QTest::newRow("capacity below the groups")
            << QByteArray("AAAAAAAA") << 5 << QByteArray("wrong size inputSize: 8 ; decodedBufSize: 5\n");
        QTest::newRow("no room for the terminator")
            << QByteArray("AAAA") << 3 << QByteArray("wrong size inputSize: 4 ; decodedBufSize: 3\n");
        // 21852 characters make 5463 groups, which need 16389 bytes. That is more than 16387.
        QTest::newRow("animal text one group too long")
            << QByteArray(21852, 'A') << 16387 << QByteArray("wrong size inputSize: 21852 ; decodedBufSize: 16387\n");
        // 1612 characters make 403 groups, which is 1209 bytes. That equals the calf capacity,
        // leaving no room for the terminator.
        QTest::newRow("calf text filling the buffer")
            << QByteArray(1612, 'A') << int(CALF_DECODED_BUFFER_SIZE)
            << QByteArray("wrong size inputSize: 1612 ; decodedBufSize: 1209\n");
    }

    void base64DecodeFailures()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, capacity);
        QFETCH(QByteArray, message);
        // Eight guard bytes after the stated capacity must stay 'g', proving a refused decode
        // writes nothing past the capacity.
        QByteArray output(capacity + 8, 'g');
        StdoutCapture capture;
        QCOMPARE(base64_decode(text.constData(), uint32_t(text.size()), u8(output), uint32_t(capacity)), 0u);
        QCOMPARE(capture.take(), message);
        QCOMPARE(output.mid(capacity), QByteArray(8, 'g'));
    }

    void base64DecodeStopsAfterPadding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("AA==") << QByteArray("AA==") << QByteArray(1, '\0');
        QTest::newRow("AAA=") << QByteArray("AAA=") << QByteArray(2, '\0');
        // Padding ends decoding: the group after "AAA=" is ignored, and invalid characters behind
        // the padding are never validated.
        QTest::newRow("second group not read") << QByteArray("AAA=AAAA") << QByteArray(2, '\0');
        QTest::newRow("invalid group behind padding not read") << QByteArray("AA==\r\r\r\r") << QByteArray(1, '\0');
        // A '=' in the third position already ends the group, so the trailing 'v' is not read and
        // only "Zm" contributes.
        QTest::newRow("third padding ends the group") << QByteArray("Zm=v") << QByteArray("f");
    }

    void base64DecodeStopsAfterPadding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QByteArray output(16, 'g');
        QCOMPARE(base64_decode(text.constData(), uint32_t(text.size()), u8(output), 16), uint32_t(bytes.size()));
        QCOMPARE(output.left(bytes.size()), bytes);
    }

    void base64LargestAnimalTextDecodes()
    {
        // 16384 bytes give ceil(16384 / 3) = 5462 groups, which is 21848 characters. Decoding them
        // needs 16386 bytes plus a terminator, so ANIMAL_DECODED_BUFFER_SIZE must be at least
        // 16387.
        const QByteArray file = randomBytes(16384, 7);
        QByteArray text(ANIMAL_TEXT_BUFFER_SIZE, '\0');
        const uint32_t length = base64_encode(u8(file), 16384, text.data(), ANIMAL_TEXT_BUFFER_SIZE);
        QCOMPARE(length, 21848u);
        QByteArray decoded(ANIMAL_DECODED_BUFFER_SIZE, '\0');
        QCOMPARE(base64_decode(text.constData(), length, u8(decoded), ANIMAL_DECODED_BUFFER_SIZE), 16384u);
        QCOMPARE(decoded.left(16384), file);
    }

    void yEncEscapes_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QByteArray>("text");
        const struct
        {
            int byte;
            int second;
        } escapes[] = {{214, '@'}, {223, 'I'}, {224, 'J'}, {227, 'M'}, {246, 96}, {248, 'b'}, {2, 'l'}, {4, 'n'},
                       {16, 'z'},  {17, '{'},  {19, '}'},  {49, 155},  {51, 157}, {81, 187},  {83, 189}};
        for (const auto& escape : escapes)
            QTest::addRow("byte %d", escape.byte) << escape.byte << bytesOf({'=', escape.second});
    }

    void yEncEscapes()
    {
        QFETCH(int, byte);
        QFETCH(QByteArray, text);
        const uint8_t input = uint8_t(byte);
        char output[2] = {};
        // A two-byte buffer must be enough: the escaped output takes exactly two characters, so
        // this case needs no terminator space.
        QCOMPARE(yEnc_encode(&input, 1, output, sizeof(output)), 2u);
        QCOMPARE(QByteArray(output, 2), text);
        uint8_t decoded = 0;
        QCOMPARE(yEnc_decode(text.constData(), 2, &decoded, 1), 1u);
        QCOMPARE(int(decoded), byte);
    }

    void yEncAllByteValues()
    {
        QByteArray input(256, '\0');
        for (int b = 0; b < 256; ++b)
            input[b] = char(b);
        QByteArray text(512, '\0');
        const uint32_t length = yEnc_encode(u8(input), 256, text.data(), 512);
        // Each of the 15 escaped bytes costs one extra character, so 256 input bytes become 271
        // characters.
        QCOMPARE(length, 256u + 15u);
        text.truncate(int(length));
        const char forbidden[] = {'\0', '\t', '\n', '\r', ' ', '"', ',', '.', ':', ';', '[', ']', '{', '}'};
        int plain = 0;
        for (int i = 0; i < text.size(); ++i) {
            // An escape pair is skipped as a whole, so its second character is not checked against
            // the forbidden list.
            if (text[i] == '=') {
                ++i;
                continue;
            }
            ++plain;
            for (char c : forbidden)
                QVERIFY2(text[i] != c, qPrintable(QStringLiteral("unescaped character %1").arg(int(c))));
        }
        QCOMPARE(plain, 256 - 15);
        QByteArray decoded(256, 'g');
        QCOMPARE(yEnc_decode(text.constData(), length, u8(decoded), 256), 256u);
        QCOMPARE(decoded, input);
    }

    void yEncVectors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("escape then plain") << QByteArray("=l*") << bytesOf({2, 0});
        // Unescaped CR and LF are dropped as line breaks, while an LF after '=' is taken as data.
        // That LF decodes as 10 minus 106 (42 + 64), wrapped to 164.
        QTest::newRow("line breaks skipped") << QByteArray("*\r\n+") << bytesOf({0, 1});
        QTest::newRow("escaped line feed taken") << QByteArray("=\n") << bytesOf({(10 - 106) & 0xFF});
        QTest::newRow("backslash plain") << QByteArray("\\") << bytesOf({'\\' - 42});
        // A '=' at the very end has no partner, so it is dropped. A text made only of an escape
        // decodes to nothing.
        QTest::newRow("lone trailing escape") << QByteArray("*+=") << bytesOf({0, 1});
        QTest::newRow("only an escape") << QByteArray("=") << QByteArray();
    }

    void yEncVectors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        // The text is copied into a buffer of its exact length so that a read past its end is caught.
        QScopedArrayPointer<char> exact(new char[size_t(text.size()) + 1]);
        memcpy(exact.data(), text.constData(), size_t(text.size()));
        QByteArray output(8, 'g');
        QCOMPARE(yEnc_decode(exact.data(), uint32_t(text.size()), u8(output), 8), uint32_t(bytes.size()));
        QCOMPARE(output.left(bytes.size()), bytes);
    }

    void yEncEncodeVectors()
    {
        // 0 and 1 map to '*' and '+'. 2 and 214 need escapes, giving "=l" and "=@", so the total
        // is 6 characters.
        const QByteArray input = bytesOf({0, 1, 2, 214});
        char output[8] = {};
        QCOMPARE(yEnc_encode(u8(input), 4, output, sizeof(output)), 6u);
        QCOMPARE(QByteArray(output, 6), QByteArray("*+=l=@"));
        QCOMPARE(yEnc_encode(u8(input), 0, output, sizeof(output)), 0u);
    }

    void yEncRefusesWhatDoesNotFit()
    {
        const QByteArray input = bytesOf({0, 1, 2});
        QByteArray output(6, 'g');
        StdoutCapture capture;
        // Three unescaped bytes need three characters plus a terminator, so a capacity of 3 fails
        // and 4 succeeds.
        QCOMPARE(yEnc_encode(u8(input), 3, output.data(), 3), 0u);
        QCOMPARE(yEnc_encode(u8(input), 3, nullptr, 3), 0u);
        // The decoder compares the text length with the capacity, so four characters are refused
        // for a capacity of 3.
        QCOMPARE(yEnc_decode("*+,-", 4, u8(output), 3), 0u);
        QCOMPARE(capture.take(), QByteArray("wrong size inputSize: 3 ; outputSize: 3\n"
                                            "...yEnc_encode encodedData == NULL\n"
                                            "wrong size inputSize: 4 ; decodedBufSize: 3\n"));
        // The first three bytes are not checked, so the refusals are only known not to write past
        // the given capacity.
        QCOMPARE(output.mid(3), QByteArray(3, 'g'));
        QCOMPARE(yEnc_encode(u8(input), 3, output.data(), 4), 4u);
    }

    void dispatchByEncoding()
    {
        const QByteArray input("abc");
        QByteArray output(8, 'g');

        setEncodingType(ENCODING_NONE);
        // With no encoding, the bytes are copied without a terminator, which is why the fourth
        // byte keeps its 'g'.
        QCOMPARE(encodeData(u8(input), 3, output.data(), 8), 3u);
        QCOMPARE(output.left(4), QByteArray("abcg"));
        QCOMPARE(encodeData(u8(input), 0, output.data(), 8), 0u);
        {
            StdoutCapture capture;
            QCOMPARE(encodeData(u8(input), 3, output.data(), 2), 0u);
            // The captured message is discarded, because only the refusal itself matters here.
            capture.take();
        }
        QCOMPARE(decodeData("whatever", 8, u8(output), 2), 8u);

        setEncodingType(ENCODING_BASE64);
        QCOMPARE(encodeData(u8(input), 3, output.data(), 8), 4u);
        // Base64 output in dispatch mode is also terminated, as the fifth byte shows.
        QCOMPARE(output.left(5), QByteArray("YWJj\0", 5));
        QCOMPARE(decodeData("YWJj", 4, u8(output), 8), 3u);

        setEncodingType(ENCODING_YENC);
        QCOMPARE(encodeData(u8(input), 3, output.data(), 8), 3u);
        // Decoding reads and writes the same buffer here, which works because yEnc output never
        // shrinks on encode.
        QCOMPARE(decodeData(output.constData(), 3, u8(output), 8), 3u);
        QCOMPARE(output.left(3), input);

        // The value 3 has no branch, so both directions return 0 and the guard-filled buffer stays
        // unchanged.
        setEncodingType(3);
        output.fill('g');
        QCOMPARE(encodeData(u8(input), 3, output.data(), 8), 0u);
        QCOMPARE(decodeData("YWJj", 4, u8(output), 8), 0u);
        QCOMPARE(output, QByteArray(8, 'g'));
    }

    void modeText_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("compression");
        // The first two dot-separated fields of the meta text set the encoding and the
        // compression. A missing or non-numeric field becomes 0 rather than keeping the value init
        // set.
        QTest::newRow("yEnc uncompressed") << "2.0.15" << 2 << 0;
        QTest::newRow("no count") << "1.1" << 1 << 1;
        QTest::newRow("not a number") << "x.1.3" << 0 << 1;
        QTest::newRow("encoding alone") << "2" << 2 << 0;
        QTest::newRow("absent") << "" << 0 << 0;
        QTest::newRow("empty parts kept") << ".1" << 0 << 1;
    }

    void modeText()
    {
        QFETCH(QString, meta);
        QFETCH(int, encoding);
        QFETCH(int, compression);
        setTransportModesFromMetaText(meta);
        QCOMPARE(getEncodingType(), encoding);
        QCOMPARE(getCompressionType(), compression);
        // transportModeText puts the current encoding and compression in front of the given count,
        // so it follows what the meta text set.
        QCOMPARE(transportModeText(7), QStringLiteral("%1.%2.7").arg(encoding).arg(compression));
    }

    void goldenEmptyAnimal()
    {
        const QByteArray header = emptyAnimalHeader();
        QByteArray compressed(ANIMAL_COMPRESSED_BUFFER_SIZE, '\0');
        uint32_t compressedLength = 0;
        QCOMPARE(u2Compress(u8(header), 64, u8(compressed), &compressedLength, ANIMAL_COMPRESSED_BUFFER_SIZE), 0);
        // The 64-byte header compresses to 29 bytes. That is 9 full groups plus 2 bytes, so the
        // base64 text below is 40 characters ending in a single '='.
        QCOMPARE(compressedLength, 29u);
        QByteArray text(ANIMAL_TEXT_BUFFER_SIZE, '\0');
        const uint32_t textLength = encodeData(u8(compressed), compressedLength, text.data(), ANIMAL_TEXT_BUFFER_SIZE);
        QCOMPARE(text.left(int(textLength)), QByteArray("AwQAQAAAACALAAALAAAAAAAAAAAAAAAAAAARAAA="));

        QByteArray decoded(ANIMAL_DECODED_BUFFER_SIZE, '\0');
        const uint32_t decodedLength =
            decodeData(text.constData(), textLength, u8(decoded), ANIMAL_DECODED_BUFFER_SIZE);
        QCOMPARE(decodedLength, 29u);
        QByteArray file(ANIMAL_DECOMPRESSED_BUFFER_SIZE, '\0');
        uint32_t fileLength = 0;
        QCOMPARE(u2DeCompress(u8(decoded), decodedLength, u8(file), &fileLength, ANIMAL_DECOMPRESSED_BUFFER_SIZE), 0);
        QCOMPARE(file.left(int(fileLength)), header);
    }

    void lzoRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("one byte") << QByteArray(1, 'a');
        QTest::newRow("full zero file") << QByteArray(16384, '\0');
        QTest::newRow("text") << QByteArray("the calf drank well and the calf slept well").repeated(40);
        QTest::newRow("random 5000") << randomBytes(5000, 11);
        QByteArray used = emptyAnimalHeader() + randomBytes(28 * 100, 3);
        QTest::newRow("header and 100 random slots") << used;
    }

    void lzoRoundTrip()
    {
        QFETCH(QByteArray, input);
        QByteArray compressed(ANIMAL_COMPRESSED_BUFFER_SIZE, '\0');
        uint32_t compressedLength = 0;
        QCOMPARE(u2Compress(u8(input), uint32_t(input.size()), u8(compressed), &compressedLength,
                            ANIMAL_COMPRESSED_BUFFER_SIZE),
                 0);
        // The compressed length must never exceed the capacity passed in, even for incompressible
        // random input.
        QVERIFY(compressedLength <= ANIMAL_COMPRESSED_BUFFER_SIZE);
        QByteArray output(ANIMAL_DECOMPRESSED_BUFFER_SIZE, '\0');
        uint32_t outputLength = 0;
        QCOMPARE(
            u2DeCompress(u8(compressed), compressedLength, u8(output), &outputLength, ANIMAL_DECOMPRESSED_BUFFER_SIZE),
            0);
        QCOMPARE(output.left(int(outputLength)), input);
    }

    void lzoRefusesWhatDoesNotFit()
    {
        // Incompressible data grows: a full random file does not fit the 16384-byte buffer.
        const QByteArray input = randomBytes(16384, 5);
        // Sixteen guard bytes beyond the stated capacity show that an overrun stops before writing
        // past it.
        QByteArray compressed(ANIMAL_COMPRESSED_BUFFER_SIZE + 16, 'g');
        // The length starts at 77 so that the test does not depend on it being zero. Its value
        // after a failed call is not checked.
        uint32_t compressedLength = 77;
        QCOMPARE(u2Compress(u8(input), 16384, u8(compressed), &compressedLength, ANIMAL_COMPRESSED_BUFFER_SIZE),
                 LZO_E_OUTPUT_OVERRUN);
        QCOMPARE(compressed.mid(ANIMAL_COMPRESSED_BUFFER_SIZE), QByteArray(16, 'g'));

        // Data that decompresses beyond the capacity stops at it.
        const QByteArray zeros(16384, '\0');
        uint32_t zerosLength = 0;
        QCOMPARE(u2Compress(u8(zeros), 16384, u8(compressed), &zerosLength, ANIMAL_COMPRESSED_BUFFER_SIZE), 0);
        // The buffer is 116 bytes, but 100 is passed as the capacity. The extra 16 'g' bytes
        // detect writes past that capacity.
        QByteArray output(116, 'g');
        uint32_t outputLength = 0;
        QCOMPARE(u2DeCompress(u8(compressed), zerosLength, u8(output), &outputLength, 100), LZO_E_OUTPUT_OVERRUN);
        QCOMPARE(output.mid(100), QByteArray(16, 'g'));

        // Truncated input is reported, not read past.
        QVERIFY(u2DeCompress(u8(compressed), zerosLength / 2, u8(output), &outputLength, 100) < 0);
    }

    void compressionModes()
    {
        const QByteArray input("plain");
        QByteArray output(8, 'g');
        uint32_t length = 0;
        setCompressionType(COMPRESSION_NONE);
        QCOMPARE(u2Compress(u8(input), 5, u8(output), &length, 8), 0);
        QCOMPARE(length, 5u);
        QCOMPARE(output.left(5), input);
        // In uncompressed mode, decompression is a copy, and five bytes into a capacity of 4
        // report an overrun.
        QCOMPARE(u2DeCompress(u8(input), 5, u8(output), &length, 4), LZO_E_OUTPUT_OVERRUN);

        // Unknown compression type 2 returns 0 from both calls but writes nothing. The length
        // keeps its 99 and the output keeps its 'g' bytes.
        setCompressionType(2);
        output.fill('g');
        length = 99;
        QCOMPARE(u2Compress(u8(input), 5, u8(output), &length, 8), 0);
        QCOMPARE(u2DeCompress(u8(input), 5, u8(output), &length, 8), 0);
        QCOMPARE(length, 99u);
        QCOMPARE(output, QByteArray(8, 'g'));
    }

    void textInLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("lines");
        // Text is cut into lines of at most 64 characters, each followed by a newline. For
        // example, 100 characters give 64 and 36. The return value counts the characters plus one
        // newline per line.
        QTest::newRow("100") << 100 << QList<int>{64, 36};
        QTest::newRow("128") << 128 << QList<int>{64, 64};
        QTest::newRow("64") << 64 << QList<int>{64};
        QTest::newRow("1") << 1 << QList<int>{1};
        QTest::newRow("empty") << 0 << QList<int>{};
    }

    void textInLines()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, lines);
        QByteArray text(length, '\0');
        for (int i = 0; i < length; ++i)
            text[i] = char('A' + i % 26);
        printedText().clear();
        // -1 is the setting under which no print call fails. It is set explicitly because a
        // previous test may have left a failure armed.
        failRecordingPrintAfter(-1);
        // The letters cycle through A to Z, so a misplaced line split would show up in the
        // comparison of the recorded text.
        const int printed = printTransportTextInLines(recordingPrint, text.constData(), uint32_t(length));
        QCOMPARE(printed, length + lines.size());
        QByteArray expected;
        int start = 0;
        for (int line : lines) {
            expected += text.mid(start, line) + '\n';
            start += line;
        }
        QCOMPARE(printedText(), expected);
    }

    void textInLinesStopsOnPrintFailure()
    {
        const QByteArray text(200, 'A');
        printedText().clear();
        // Only one print succeeds: the first line and its newline are recorded, and the whole call
        // reports -1.
        failRecordingPrintAfter(1);
        QCOMPARE(printTransportTextInLines(recordingPrint, text.constData(), 200), -1);
        // The failure is disarmed before the comparison, so a failing QCOMPARE cannot leave it
        // armed for later tests.
        failRecordingPrintAfter(-1);
        QCOMPARE(printedText(), QByteArray(64, 'A') + '\n');
    }
};

QTEST_GUILESS_MAIN(TestTransportEncoding)
#include "tst_transportencoding.moc"
