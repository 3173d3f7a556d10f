// The calf-deregistration table fed with device text in each encoding, or with an arbitrary stored file.
// The first byte picks the road: 0 to 2 the encoding of the device text that follows, 3 the stored file.
#include "device/calfderegistrations.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

QString calfFilePath()
{
    return workDirectory + QStringLiteral("/calfdreg/calfdreg.bin");
}

void storeFile(const uint8_t* data, size_t size)
{
    QDir().mkpath(workDirectory + QStringLiteral("/calfdreg"));
    QFile file(calfFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

int discardPrint(const char*, ...)
{
    return 1;
}

void checkSentTable(CalfDeregistrations& table)
{
    if (table.getNumberOfRows() > table.getMaxNumberOfRows())
        abort();
    std::unique_ptr<char[]> text(new char[CALF_TEXT_BUFFER_SIZE]);
    if (table.convertFileContentToEncoded(text.get(), int(CALF_TEXT_BUFFER_SIZE)) < 0)
        abort();
    table.printAllCalfDeregistrationsRowsEncodedasJSON(discardPrint);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir workArea;
    workDirectory = workArea.path();
    animalsDirectory = workArea.path() + QStringLiteral("/animals");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > MAX_DEVICE_TEXT_LENGTH + 2)
        return 0;
    QFile::remove(calfFilePath());
    const int road = data[0] % 4;
    if (road == 3) {
        storeFile(data + 1, size - 1);
        CalfDeregistrations table(false);
        checkSentTable(table);
        return 0;
    }
    setEncodingType(road);
    CalfDeregistrations table(false);
    // An exact copy of the text, so that a read past its end is caught.
    std::unique_ptr<char[]> text(new char[size - 1 ? size - 1 : 1]);
    memcpy(text.get(), data + 1, size - 1);
    table.addCalfDeregistrationsRowsFromEncodedData(text.get(), int(size - 1));
    checkSentTable(table);
    return 0;
}
