/*
 * Tests the calf deregistration table against its stored file and against the encoded text
 * exchanged with the device. Each test gets a new temporary directory, and init resets the global
 * encoding and compression; these globals must be set before a table is built, because its
 * constructor reads or creates the file. Tables are built from Row lists by tableBytes and passed
 * through encoded and load. Results are checked by reading rows back with rowsOf and reading the
 * raw file with storedFile. Printing goes to a recording printer whose captured text and
 * forced-failure count are shared state, so printed resets both before use.
 */
#include "device/bigendian.h"
#include "device/calfderegistrations.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "support/stdoutcapture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One table row as three signed 32-bit values, in the order the device bytes carry them.
struct Row
{
    int32_t year;
    int32_t deregistrations;
    int32_t deaths;
};

// The device's bytes of a table, built here with a writer of its own.
QByteArray tableBytes(const QList<Row>& rows, uint8_t revision = 0, uint16_t headerLength = 3, bool terminator = false)
{
    QByteArray bytes;
    // Layout: one revision byte, a two-byte big-endian header length, then twelve bytes per row;
    // two rows make 3 + 24 = 27 bytes, or 39 with the terminator.
    bytes.append(char(revision));
    bytes.append(char(headerLength >> 8));
    bytes.append(char(headerLength & 0xFF));
    // Converting to unsigned keeps the shifts defined for negative values; -1 becomes FF FF FF FF,
    // most significant byte first.
    auto append32 = [&bytes](int32_t value) {
        const uint32_t u = uint32_t(value);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((u >> shift) & 0xFF));
    };
    for (const Row& row : rows) {
        append32(row.year);
        append32(row.deregistrations);
        append32(row.deaths);
    }
    // The terminator is a row of twelve zero bytes, as the table itself writes after its last row
    // in the tests below.
    if (terminator)
        bytes.append(QByteArray(12, '\0'));
    return bytes;
}

// Row i holds year first + i, deregistrations i and deaths i % 3, so years(4) ends with 1933/3/0;
// the years are distinct and ascending, so the table's ordering by year leaves them in place.
QList<Row> years(int count, int first = 1930)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append({first + i, i, i % 3});
    return rows;
}

// Reads the table back through its copying accessor, one Row per stored row in the table's order.
QList<Row> rowsOf(const CalfDeregistrations& table)
{
    QList<Row> rows;
    for (uint16_t i = 0; i < table.getNumberOfRows(); ++i) {
        const CalfDeregistrationsRow row = table.getRowCopyAt(i);
        rows.append({row.getINT32Value(CalfDeregistrationsRow::VALUE_YEAR),
                     row.getINT32Value(CalfDeregistrationsRow::VALUE_DEREGISTRATIONS),
                     row.getINT32Value(CalfDeregistrationsRow::VALUE_DEATHS)});
    }
    return rows;
}

// Lets QCOMPARE compare Row lists field by field.
bool operator==(const Row& a, const Row& b)
{
    return a.year == b.year && a.deregistrations == b.deregistrations && a.deaths == b.deaths;
}

} // namespace

namespace QTest {
// Makes failed comparisons print a row as year/deregistrations/deaths; QTest frees the returned
// string with delete[], which is why it comes from qstrdup.
template <> char* toString(const Row& row)
{
    const QByteArray text = QByteArray::number(row.year) + '/' + QByteArray::number(row.deregistrations) + '/'
                            + QByteArray::number(row.deaths);
    return qstrdup(text.constData());
}
} // namespace QTest

class TestCalfDeregistrations : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> work;

    // The place the table keeps its file inside the current temporary directory.
    QString filePath() const { return work->path() + QStringLiteral("/calfdreg/calfdreg.bin"); }

    // An empty array here means the file is missing or unreadable, which the comparisons then
    // report as a mismatch.
    QByteArray storedFile() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Encodes with whatever encoding the global setting names at the moment of the call, so it
    // must run after setEncodingType; the result is cut to the length encodeData reports.
    static QByteArray encoded(const QByteArray& bytes)
    {
        QByteArray text(int(CALF_TEXT_BUFFER_SIZE), '\0');
        const uint32_t length = encodeData(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()),
                                           text.data(), CALF_TEXT_BUFFER_SIZE);
        return text.left(int(length));
    }

    // Returns the table's status code: 0 on success, negative values for the failures tested
    // below.
    static int load(CalfDeregistrations& table, const QByteArray& text)
    {
        return table.addCalfDeregistrationsRowsFromEncodedData(text.constData(), text.size());
    }

    // Clears the recorded text and switches forced failures off first, so output from an earlier
    // call or test cannot leak into the result; the printer's return value goes to result when
    // asked.
    static QByteArray printed(CalfDeregistrations& table, int* result = nullptr)
    {
        printedText().clear();
        failRecordingPrintAfter(-1);
        const int sum = table.printAllCalfDeregistrationsRowsEncodedasJSON(recordingPrint);
        if (result)
            *result = sum;
        return printedText();
    }

private slots:
    void init()
    {
        // A fresh directory per test means every table starts without a stored file unless a test
        // writes one.
        work.reset(new QTemporaryDir);
        QVERIFY(work->isValid());
        workDirectory = work->path();
        animalsDirectory = work->path() + QStringLiteral("/animals");
        // Tests that change the encoding rely on this reset, so the next test is back on base64.
        setEncodingType(ENCODING_BASE64);
        setCompressionType(COMPRESSION_LZO1X_1);
    }

    void freshWorkDirectory()
    {
        // Built on an empty directory, the table creates its file: the three header bytes,
        // revision 0 and header length 3, followed by zeros up to 1206 bytes.
        CalfDeregistrations table(false);
        QCOMPARE(table.getNumberOfRows(), uint16_t(0));
        QCOMPARE(table.getMaxNumberOfRows(), uint16_t(99));
        QCOMPARE(storedFile(), QByteArray("\x00\x00\x03", 3) + QByteArray(1203, '\0'));
    }

    void deviceTable_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("data");
        // Every row below must decode to these same two rows, whatever the encoding or header
        // content.
        const QList<Row> two{{2023, 5, 1}, {2024, 7, 0}};
        QTest::newRow("base64, no terminator") << int(ENCODING_BASE64) << tableBytes(two);
        QTest::newRow("yEnc, no terminator") << int(ENCODING_YENC) << tableBytes(two);
        // A zero row ends the table, so the 2025 row behind it is not loaded.
        QTest::newRow("terminator and rows behind it")
            << int(ENCODING_BASE64) << tableBytes(two + QList<Row>{{0, 0, 0}, {2025, 1, 1}});
        // The rows are still read from right after the three header bytes, although the header
        // claims five.
        QTest::newRow("declared header length 5") << int(ENCODING_BASE64) << tableBytes(two, 0, 5);
        QTest::newRow("revision 7") << int(ENCODING_BASE64) << tableBytes(two, 7);
    }

    void deviceTable()
    {
        QFETCH(int, encoding);
        QFETCH(QByteArray, data);
        setEncodingType(encoding);
        CalfDeregistrations table(false);
        QCOMPARE(load(table, encoded(data)), 0);
        QCOMPARE(rowsOf(table), (QList<Row>{{2023, 5, 1}, {2024, 7, 0}}));

        // The file is rewritten in the table's own form, revision 0 and header length 3, whatever
        // arrived, with the zero terminator and padding to 1206 bytes; 1206 - 39 is the padding
        // after two rows and the terminator.
        const QByteArray expected = tableBytes({{2023, 5, 1}, {2024, 7, 0}}, 0, 3, true) + QByteArray(1206 - 39, '\0');
        QCOMPARE(storedFile(), expected);
        // Offset 27 is 3 header bytes plus two 12-byte rows, where the terminator starts.
        QCOMPARE(storedFile().mid(27, 12), QByteArray(12, '\0'));
    }

    void deviceTableTravelsBack()
    {
        CalfDeregistrations table(false);
        const QByteArray data = tableBytes({{2023, 5, 1}, {2024, 7, 0}});
        QCOMPARE(load(table, encoded(data)), 0);
        int result = 0;
        const QByteArray text = printed(table, &result);
        // The data field carries the same encoding that was loaded, without a terminator, and ends
        // with a newline before its closing quote.
        QCOMPARE(text,
                 " { \"cmd\": \"importCalfDeregistrationsData\",\n   \"data\": \"" + encoded(data) + "\n\"\n }\n");
        // The print call returns the number of characters it printed.
        QCOMPARE(result, text.size());
    }

    void printFailureStopsTheCommand()
    {
        CalfDeregistrations table(false);
        QCOMPARE(load(table, encoded(tableBytes(years(20)))), 0);
        printedText().clear();
        // With the recorder set to fail after 3, printing stops at that failure and the method
        // returns -1.
        failRecordingPrintAfter(3);
        QCOMPARE(table.printAllCalfDeregistrationsRowsEncodedasJSON(recordingPrint), -1);
        failRecordingPrintAfter(-1);
        // Only the opening line and the first 64-character piece of data reached the recorder
        // before the failure.
        QCOMPARE(printedText(), " { \"cmd\": \"importCalfDeregistrationsData\",\n   \"data\": \""
                                    + encoded(tableBytes(years(20))).left(64) + '\n');
    }

    void storeFailureIsReported()
    {
        CalfDeregistrations table(false);
        QCOMPARE(table.addCalfDeregistrationsRow(2021, 1, 0), 0);
        // A directory in place of the file makes every write fail.
        QVERIFY(QFile::remove(filePath()));
        QVERIFY(QDir().mkpath(filePath()));
        // With the file unwritable, deleting all rows returns false and adding a row returns a
        // nonzero code.
        QVERIFY(!table.deleteAllCalfDeregistrationsRows());
        QVERIFY(table.addCalfDeregistrationsRow(2022, 1, 0) != 0);
        StdoutCapture capture;
        // Loading reports -5 and prints which step failed.
        QCOMPARE(load(table, encoded(tableBytes({{2023, 5, 1}}))), -5);
        QCOMPARE(capture.take(), QByteArray("addCalfDeregistrationsRowsFromEncodedData updateStoredFile error\n"));
    }

    void emptyTableSendsItsHeader()
    {
        CalfDeregistrations table(false);
        // With no rows, only the three header bytes are encoded into the data field.
        QCOMPARE(printed(table),
                 QByteArray(" { \"cmd\": \"importCalfDeregistrationsData\",\n   \"data\": \"AAAD\n\"\n }\n"));
    }

    void fullTable()
    {
        CalfDeregistrations table(false);
        StdoutCapture capture;
        // The terminator fits after the 99 rows in the loaded data.
        QCOMPARE(load(table, encoded(tableBytes(years(99), 0, 3, true))), 0);
        // The limit message is printed even though all 99 rows fit and none is dropped.
        QCOMPARE(capture.take(), QByteArray(" !!!!maximum number of rows reached!!!!\n"));
        QCOMPARE(rowsOf(table), years(99));

        const QByteArray text = printed(table);
        // Splitting leaves one more, empty, element after the final newline, which the last 1 of
        // the expected count covers.
        const QList<QByteArray> lines = text.split('\n');
        // Opening, the "data" line with the first piece, 24 further pieces, closing quote, closing brace.
        QCOMPARE(lines.size(), 1 + 25 + 2 + 1);
        QCOMPARE(lines.at(1), "   \"data\": \"" + encoded(tableBytes(years(99))).left(64));
        for (int i = 2; i <= 24; ++i)
            QCOMPARE(lines.at(i).size(), 64);
        // 3 + 99 * 12 = 1191 bytes encode to 1588 base64 characters, sent as 24 pieces of 64 and
        // one of 52, since 24 * 64 + 52 = 1588.
        QCOMPARE(lines.at(25).size(), 52);
        // mid(12) drops the three spaces, the quoted key, the colon, the space and the opening
        // quote from the first line.
        QByteArray sent = lines.at(1).mid(12);
        for (int i = 2; i <= 25; ++i)
            sent += lines.at(i);
        QCOMPARE(sent.size(), 1588);
        // What is sent stops after the last row; the terminator is not part of it.
        QCOMPARE(sent, encoded(tableBytes(years(99))));

        // Reopening restores every row from the file.
        StdoutCapture reopenCapture;
        // The constructor loads the stored file, so the limit message appears again.
        CalfDeregistrations reopened(false);
        QCOMPARE(reopenCapture.take(), QByteArray(" !!!!maximum number of rows reached!!!!\n"));
        QCOMPARE(rowsOf(reopened), years(99));
    }

    void moreRowsThanTheTable()
    {
        CalfDeregistrations table(false);
        StdoutCapture capture;
        // Loading 100 rows keeps the first 99 and still returns 0; the file stays at its fixed
        // 1206 bytes.
        QCOMPARE(load(table, encoded(tableBytes(years(100)))), 0);
        QCOMPARE(capture.take(), QByteArray(" !!!!maximum number of rows reached!!!!\n"));
        QCOMPARE(rowsOf(table), years(99));
        QCOMPARE(storedFile().size(), 1206);
    }

    void shortDataEmptiesTable()
    {
        CalfDeregistrations table(false);
        QCOMPARE(load(table, encoded(tableBytes({{2023, 5, 1}}))), 0);
        // Data with a header and no rows empties the table rather than being refused.
        QCOMPARE(load(table, QByteArray("AAAD")), 0);
        QCOMPARE(table.getNumberOfRows(), uint16_t(0));
        // The first row slot, right after the header, is zeroed and so ends the table.
        QCOMPARE(storedFile().mid(3, 12), QByteArray(12, '\0'));
    }

    void badDeviceDataKeepsTable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("message");
        // Each error returns a negative code and prints its reason: -3 for text that cannot be
        // decoded, -4 for a header length past the decoded bytes, -1 for text over the length
        // limit.
        QTest::newRow("invalid character") << QByteArray("AAAD*AAA") << -3 << QByteArray("base64_isvalidchar: *\n");
        QTest::newRow("not a multiple of four")
            << QByteArray("AAADA") << -3 << QByteArray("inputLength must be multiple of four bytes\n");
        QTest::newRow("longer than the buffer")
            << QByteArray(1612, 'A') << -3 << QByteArray("wrong size inputSize: 1612 ; decodedBufSize: 1209\n");
        // One row makes 15 decoded bytes, far short of the declared header length of 200.
        QTest::newRow("header longer than the data")
            << encoded(tableBytes({{2030, 1, 1}}, 0, 200)) << -4
            << QByteArray("headerLength not compatible bufSize: 15, headerLength: 200\n");
        QTest::newRow("too long") << QByteArray(65537, 'A') << -1 << QByteArray("ERR: strlen too large\n");
    }

    void badDeviceDataKeepsTable()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QByteArray, message);
        CalfDeregistrations table(false);
        QCOMPARE(load(table, encoded(tableBytes({{2023, 5, 1}, {2024, 7, 0}}))), 0);
        const QByteArray before = storedFile();

        StdoutCapture capture;
        QCOMPARE(load(table, text), result);
        QCOMPARE(capture.take(), message);
        QCOMPARE(rowsOf(table), (QList<Row>{{2023, 5, 1}, {2024, 7, 0}}));
        // Neither the rows nor the file change on a rejected load.
        QCOMPARE(storedFile(), before);
    }

    void unencodedDeviceText()
    {
        // With no encoding, the text passed in is the raw table bytes.
        setEncodingType(ENCODING_NONE);
        CalfDeregistrations table(false);
        const QByteArray data = tableBytes({{2023, 5, 1}});
        QCOMPARE(load(table, data), 0);
        QCOMPARE(rowsOf(table), (QList<Row>{{2023, 5, 1}}));
    }

    void editingRows()
    {
        CalfDeregistrations table(false);
        // Rows are placed in year order whatever the call order, and a year already present is
        // refused with -1, leaving its row unchanged.
        QCOMPARE(table.addCalfDeregistrationsRow(2021, 1, 0), 0);
        QCOMPARE(table.addCalfDeregistrationsRow(2023, 3, 0), 0);
        QCOMPARE(table.addCalfDeregistrationsRow(2022, 2, 1), 0);
        QCOMPARE(table.addCalfDeregistrationsRow(2023, 9, 9), -1);
        QCOMPARE(rowsOf(table), (QList<Row>{{2021, 1, 0}, {2022, 2, 1}, {2023, 3, 0}}));
        // The file mirrors the sorted rows, followed by the zero terminator.
        QCOMPARE(storedFile().left(3 + 36 + 12), tableBytes({{2021, 1, 0}, {2022, 2, 1}, {2023, 3, 0}}, 0, 3, true));

        bool found = false;
        // Index 1, since 2022 sorts between 2021 and 2023.
        QCOMPARE(table.getIndexOfYear(2022, &found), 1);
        QVERIFY(found);
        QVERIFY(table.getRowByYear(1999, &found) == nullptr);
        QVERIFY(!found);
        // Position 3 is past the three rows; the lookup returns nullptr and clears found.
        QVERIFY(table.getRowAt(3, &found) == nullptr);
        QVERIFY(!found);
        // The check looks at one column across all rows: deaths 1 is in the 2022 row,
        // deregistrations 7 is in none.
        QVERIFY(table.hasRowWithValue(CalfDeregistrationsRow::VALUE_DEATHS, 1));
        QVERIFY(!table.hasRowWithValue(CalfDeregistrationsRow::VALUE_DEREGISTRATIONS, 7));

        // The row at position 1, year 2022, is rewritten; the second call returns -1 and changes
        // nothing, as the comparison below shows.
        QCOMPARE(table.updateRowAt(2022, 7, 7, 1), 0);
        QCOMPARE(table.updateRowAt(2050, 7, 7, 3), -1);
        QVERIFY(table.deleteCalfDeregistrationsRow(2021));
        // Deleting a year that is not present still returns true.
        QVERIFY(table.deleteCalfDeregistrationsRow(1999));
        QCOMPARE(rowsOf(table), (QList<Row>{{2022, 7, 7}, {2023, 3, 0}}));
        QCOMPARE(storedFile().left(3 + 24 + 12), tableBytes({{2022, 7, 7}, {2023, 3, 0}}, 0, 3, true));

        QVERIFY(table.deleteAllCalfDeregistrationsRows());
        QCOMPARE(table.getNumberOfRows(), uint16_t(0));
        QCOMPARE(storedFile().mid(3, 12), QByteArray(12, '\0'));
    }

    void fullTableRefusesRows()
    {
        CalfDeregistrations table(false);
        QCOMPARE(load(table, encoded(tableBytes(years(99)))), 0);
        // A full table refuses a new row with -2, distinct from the -1 for a duplicate year.
        QCOMPARE(table.addCalfDeregistrationsRow(1900, 1, 1), -2);
        QCOMPARE(table.getNumberOfRows(), uint16_t(99));
    }

    void unknownValueType()
    {
        CalfDeregistrationsRow row(2020, 1, 2, false);
        StdoutCapture capture;
        // An unknown value type reads as 0 and prints a message naming it.
        QCOMPARE(row.getINT32Value(3), 0);
        QCOMPARE(capture.take(), QByteArray(" getINT32Value - type not handled in function: 3\n"));
        // Setting an unknown type leaves the stored values as they were.
        row.setINT32Value(3, 99);
        QCOMPARE(row.getINT32Value(CalfDeregistrationsRow::VALUE_DEATHS), 2);
    }

    void foreignFilesAreReadSafely_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("rows");
        // Header length 0xFFF0 points far past the file, so no row is loaded.
        QTest::newRow("header length beyond the file") << QByteArray("\x00\xFF\xF0", 3) + QByteArray(1203, '\x01') << 0;
        // A file larger than the table's 1206 bytes yields no rows, even though its rows are
        // valid.
        QTest::newRow("longer than the table's file") << tableBytes(years(2), 0, 3, true) + QByteArray(1300, '\0') << 0;
        // 100 rows plus three bytes make exactly 1206 bytes with no terminator; only the first 99
        // rows are loaded.
        QTest::newRow("rows up to the end") << tableBytes(years(100)) + QByteArray(3, '\x01') << 99;
        // A short file with rows and no terminator still loads its rows.
        QTest::newRow("short file") << tableBytes(years(2)) << 2;
    }

    void foreignFilesAreReadSafely()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, rows);
        // The file is written before the table is built, because the constructor reads it.
        QVERIFY(QDir().mkpath(work->path() + QStringLiteral("/calfdreg")));
        {
            QFile out(filePath());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        StdoutCapture capture;
        CalfDeregistrations table(false);
        QCOMPARE(int(table.getNumberOfRows()), rows);
        // Whatever the file holds, what is sent is bounded by the table.
        QByteArray text(int(CALF_TEXT_BUFFER_SIZE), '\0');
        // 1588 characters encode a full 99-row table without terminator; the output must not
        // exceed that.
        QVERIFY(table.convertFileContentToEncoded(text.data(), text.size()) <= 1588);
        // Discards whatever the constructor printed about the file.
        capture.take();
    }
};

QTEST_GUILESS_MAIN(TestCalfDeregistrations)
#include "tst_calfderegistrations.moc"
