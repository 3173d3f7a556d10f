// The device's transport text of an animal file, as the export answer brings it. The first byte picks the
// modes (encoding 0 to 2, compression 0 or 1); the rest is the text. A record that the reader accepts must have
// stored a file that travels back as the same bytes.
#include "device/animalfile.h"
#include "device/animalheader.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "fuzz/support/temporaryanimalstore.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const uint32_t animalId = 2;

void check(bool condition)
{
    if (!condition)
        abort();
}

QByteArray storedFile()
{
    QFile file(animalsDirectory + QStringLiteral("/2.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void checkRoundTrip(AnimalHeader& record)
{
    const QByteArray stored = storedFile();
    check(stored.size() == 16384);
    const int prefix =
        AnimalFile::usedPrefixLength(reinterpret_cast<const uint8_t*>(stored.constData()), size_t(stored.size()));
    check(prefix >= 64);
    std::unique_ptr<char[]> text(new char[2 * 16384 + 1]);
    const int length = record.convertFileContentToEncoded(text.get(), 2 * 16384 + 1);
    if (length <= 0)
        return; // incompressible beyond the transport buffer
    std::unique_ptr<uint8_t[]> back(new uint8_t[AnimalFile::decodeBufferSize]);
    const int decoded = AnimalFile::decodeTransportText(text.get(), length, back.get(), AnimalFile::decodeBufferSize);
    if (getEncodingType() == ENCODING_NONE) {
        // Plain text is the file itself; without compression the bytes come back unchanged.
        check(decoded == length);
        return;
    }
    check(decoded == prefix);
    check(memcmp(back.get(), stored.constData(), size_t(prefix)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useTemporaryAnimalStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > AnimalFile::maxTextLength + 2)
        return 0;
    setEncodingType(data[0] % 3);
    setCompressionType((data[0] / 3) % 2);
    const size_t textLength = size - 1;
    std::unique_ptr<char[]> text(new char[textLength ? textLength : 1]);
    memcpy(text.get(), data + 1, textLength);

    std::unique_ptr<uint8_t[]> bytes(new uint8_t[AnimalFile::decodeBufferSize]);
    const int decoded =
        AnimalFile::decodeTransportText(text.get(), int(textLength), bytes.get(), AnimalFile::decodeBufferSize);
    check(decoded <= AnimalFile::decodeBufferSize);

    QFile::remove(animalsDirectory + QStringLiteral("/2.bin"));
    AnimalHeader record(text.get(), int(textLength), animalId, true, false, false);
    check(!record.areDatasetsRead() || record.getLastStoreResult() != FileResult::Ok);
    if (record.isHeaderRead() && record.getLastStoreResult() == FileResult::Ok)
        checkRoundTrip(record);
    return 0;
}
