/*
 * Checks the device session's pure decisions through static helpers and a framing object of
 * QuorvelDataSource, each driven by a data table. Port selection picks one path from a list of
 * port descriptions by vendor and product pair. AnswerFraming is fed bytes by repeated scan calls
 * and reports through isComplete whether a whole JSON object has arrived, keeping its string and
 * escape state between calls. reportsSuccess looks for a success word in an answer text, and
 * withoutLineFeeds strips line feeds from a chunk; no serial port is opened.
 */
#include "device/quorveldatasource.h"

#include <QtTest>

// The parts of the device session that decide without a port: which port is the device's, where an answer
// ends, and which answer texts report success.
class TestSessionRules : public QObject
{
    Q_OBJECT

private slots:
    void portSelection_data();
    void portSelection();
    void framing_data();
    void framing();
    void framingAcrossChunks_data();
    void framingAcrossChunks();
    void successWord_data();
    void successWord();
    void lineFeedsRemoved_data();
    void lineFeedsRemoved();
};

using Port = QuorvelDataSource::PortDescription;
// QTest can hold Port and vectors of it in data columns only with these metatype declarations;
// QFETCH needs them too.
Q_DECLARE_METATYPE(Port)
Q_DECLARE_METATYPE(QVector<Port>)

void TestSessionRules::portSelection_data()
{
    QTest::addColumn<QVector<Port>>("ports");
    QTest::addColumn<QString>("expected");

    // Only the pair 0x0483/0x5740 counts as the device; the other rows change the product, the
    // vendor, or carry no IDs at all.
    const Port device1{"/dev/ttyACM0", 0x0483, 0x5740};
    const Port device2{"/dev/ttyACM1", 0x0483, 0x5740};
    const Port otherProduct{"/dev/ttyACM2", 0x0483, 0x5741};
    const Port otherVendor{"/dev/ttyUSB0", 0x0403, 0x5740};
    const Port noIds{"/dev/ttyS0", 0, 0};

    // An empty list, or one without a match, gives a null QString rather than any error.
    QTest::newRow("no ports") << QVector<Port>{} << QString();
    QTest::newRow("no match") << QVector<Port>{noIds, otherProduct, otherVendor} << QString();
    QTest::newRow("single match") << QVector<Port>{noIds, device1, otherVendor} << "/dev/ttyACM0";
    // With several matching ports the one later in the list wins whatever its name: ACM1 after
    // ACM0 here, ACM0 when it comes second in the next row.
    QTest::newRow("last match wins") << QVector<Port>{device1, otherProduct, device2} << "/dev/ttyACM1";
    QTest::newRow("last match wins, reversed") << QVector<Port>{device2, device1, noIds} << "/dev/ttyACM0";
}

void TestSessionRules::portSelection()
{
    QFETCH(QVector<Port>, ports);
    QFETCH(QString, expected);
    QCOMPARE(QuorvelDataSource::selectDevicePort(ports), expected);
}

void TestSessionRules::framing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("complete");

    // Each row is scanned in one call; complete means a brace opened and every opened brace closed
    // outside strings by the end of the scanned bytes.
    QTest::newRow("simple object") << QByteArray(R"({"getSystemTime":12})") << true;
    QTest::newRow("nested objects") << QByteArray(R"({"a":{"b":{}},"c":[{},{}]})") << true;
    QTest::newRow("open object") << QByteArray(R"({"a":{"b":1})") << false;
    QTest::newRow("no brace at all") << QByteArray(R"("text" 12 [1,2])") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("closing brace in a string") << QByteArray(R"({"data":"ab}cd"})") << true;
    QTest::newRow("opening brace in a string") << QByteArray(R"({"data":"ab{cd"})") << true;
    // left(11) keeps only {"data":"ab, so the cut falls inside the string, before its closing
    // quote and brace, and nothing is closed.
    QTest::newRow("string cut before its end") << QByteArray(R"({"data":"ab}"})").left(11) << false;
    // The backslash escapes the quote, so the following } is string text and the object closes
    // only at the last }.
    QTest::newRow("escaped quote keeps the string open") << QByteArray(R"({"data":"a\"}"})") << true;
    QTest::newRow("escaped backslash closes before the quote") << QByteArray(R"({"data":"a\\"})") << true;
    // An escaped backslash is followed by an escaped quote, so the string stays open across the }
    // until the final quote.
    QTest::newRow("escaped backslash then brace in string") << QByteArray(R"({"data":"a\\\"}"})") << true;
    // The raw } and { lie inside the string and must not change the depth, whatever bytes stand
    // around them.
    QTest::newRow("yEnc escapes of braces") << QByteArray("{\"data\":\"=\xbb=\xbd}{=}\"}") << true;
    QTest::newRow("high bytes") << QByteArray("{\"data\":\"\xff\xfe\x80\"}") << true;
    // A second whole object in the same chunk keeps the answer complete, while one left open at
    // the end makes it incomplete again.
    QTest::newRow("two objects in one chunk") << QByteArray(R"({"a":1}{"b":2})") << true;
    QTest::newRow("object followed by an open one") << QByteArray(R"({"a":1}{"b":)") << false;
}

void TestSessionRules::framing()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, complete);
    QuorvelDataSource::AnswerFraming framing;
    framing.scan(text.constData(), text.size());
    QCOMPARE(framing.isComplete(), complete);
}

void TestSessionRules::framingAcrossChunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("completeAfter"); // index of the chunk that completes the answer, -1 never

    // The object closes only with the lone } of the third chunk, index 2.
    QTest::newRow("object in three pieces") << QList<QByteArray>{"{\"a\":", "{\"b\":1}", "}"} << 2;
    // The }}} of the second chunk sit inside the string opened in the first, so only the "} of the
    // third chunk ends the answer.
    QTest::newRow("string state carried over") << QList<QByteArray>{"{\"data\":\"ab", "}}}", "cd\"}"} << 2;
    // The backslash that ends the first chunk escapes the quote that starts the second, so that
    // chunk's } is still string text and the third chunk closes the object.
    QTest::newRow("escape pending at chunk end") << QList<QByteArray>{"{\"data\":\"ab\\", "\"}", "\"}"} << 2;
    // The ] closes only the array; the object's brace never closes, so the expected index is -1.
    QTest::newRow("never closed") << QList<QByteArray>{"{\"a\":[", "1,2", "]"} << -1;
}

void TestSessionRules::framingAcrossChunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, completeAfter);
    QuorvelDataSource::AnswerFraming framing;
    int completedAt = -1;
    // The loop stops at the first chunk after which the answer is complete, so completedAt records
    // the earliest index and later chunks are never scanned.
    for (int i = 0; i < chunks.size() && completedAt < 0; ++i) {
        framing.scan(chunks.at(i).constData(), chunks.at(i).size());
        if (framing.isComplete())
            completedAt = i;
    }
    QCOMPARE(completedAt, completeAfter);
}

void TestSessionRules::successWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("success");

    // The match is on lowercase "successful" anywhere in the text, with any suffix allowed; a
    // letter just before it blocks the match, while punctuation or a digit does not.
    QTest::newRow("the word alone") << "successful" << true;
    QTest::newRow("words around it") << "import successful." << true;
    QTest::newRow("word with suffix") << "successfully imported" << true;
    QTest::newRow("after punctuation") << "(successful)" << true;
    QTest::newRow("after a digit") << "1successful" << true;
    QTest::newRow("negated") << "unsuccessful" << false;
    // Every occurrence is tried: the negated one fails but the later plain one still reports
    // success.
    QTest::newRow("negated, then plain") << "unsuccessful, retry successful" << true;
    // The comparison is case-sensitive, so a capital S never matches.
    QTest::newRow("capital first letter") << "Successful" << false;
    QTest::newRow("capital word in a sentence") << "Import Successful" << false;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("empty") << QString() << false;
    // A non-ASCII letter counts as a letter too, so ä before the word blocks it just as "un" does.
    QTest::newRow("letter with umlaut before") << QString::fromUtf8("äsuccessful") << false;
}

void TestSessionRules::successWord()
{
    QFETCH(QString, text);
    QFETCH(bool, success);
    QCOMPARE(QuorvelDataSource::reportsSuccess(text), success);
}

void TestSessionRules::lineFeedsRemoved_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("expected");

    // Every \n byte is removed, inside strings or not, while each \r stays where it is.
    QTest::newRow("none") << QByteArray("{\"a\":1}") << QByteArray("{\"a\":1}");
    QTest::newRow("inside a string") << QByteArray("{\"d\":\"ab\ncd\n\"}\n") << QByteArray("{\"d\":\"abcd\"}");
    QTest::newRow("carriage returns stay") << QByteArray("a\r\nb\r") << QByteArray("a\rb\r");
    // A chunk made only of line feeds becomes an empty array.
    QTest::newRow("only line feeds") << QByteArray("\n\n") << QByteArray();
}

void TestSessionRules::lineFeedsRemoved()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, expected);
    QCOMPARE(QuorvelDataSource::withoutLineFeeds(chunk), expected);
}

QTEST_GUILESS_MAIN(TestSessionRules)
#include "tst_sessionrules.moc"
