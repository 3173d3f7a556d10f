/*
 * Tests FormatVersion, a three-number version read from text, and JsonDataHelper's
 * version-dependent handling of the "version" and "multiple" members. The parsing rows show how
 * partial, malformed, signed and overflowing text maps to major, minor and patch. The ordering
 * rows check all six comparison operators on each pair. The multiple rows map birth types to the
 * "multiple" value on export and back on import, where below 0.10.0 the member is a 0/1 flag and
 * from 0.10.0 on it is a count.
 */
#include "exchange/formatversion.h"
#include "exchange/jsondatahelper.h"
#include "model/jsontools.h"

#include <QtTest>

// Registers FormatVersion as a metatype so that it can be used as a QTest column type.
Q_DECLARE_METATYPE(FormatVersion)

namespace {

// Parse errors are not checked; every text passed in here is valid JSON.
rapidjson::Document parsed(const char* text)
{
    rapidjson::Document document;
    document.Parse(text);
    return document;
}

} // namespace

class TestFormatVersion : public QObject
{
    Q_OBJECT

private slots:
    void readsText_data();
    void readsText();
    void ordersNumerically_data();
    void ordersNumerically();
    void namedVersions();
    void readVersionMember_data();
    void readVersionMember();
    void readVersionRefusesNonString();
    void multipleOnExport_data();
    void multipleOnExport();
    void multipleOnImport_data();
    void multipleOnImport();
    void writeMultipleAddsMember();
};

void TestFormatVersion::readsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<FormatVersion>("expected");
    // Missing parts read as 0, a fourth part is ignored, reading stops at the first character that
    // is not a number, blanks before a number are skipped but a blank before a dot stops, signs
    // are kept, and a part that overflows saturates to INT_MAX or INT_MIN.
    QTest::newRow("three parts") << "0.12.0" << FormatVersion(0, 12, 0);
    QTest::newRow("two parts") << "0.11" << FormatVersion(0, 11, 0);
    QTest::newRow("one part") << "2" << FormatVersion(2, 0, 0);
    QTest::newRow("four parts") << "1.2.3.4" << FormatVersion(1, 2, 3);
    QTest::newRow("no leading number") << "v1.2.3" << FormatVersion(0, 0, 0);
    QTest::newRow("empty") << "" << FormatVersion(0, 0, 0);
    QTest::newRow("stops at a letter") << "1.2a.3" << FormatVersion(1, 2, 0);
    QTest::newRow("blank before a number") << " 1. 2.3" << FormatVersion(1, 2, 3);
    QTest::newRow("blank before a dot stops") << "1 .2" << FormatVersion(1, 0, 0);
    QTest::newRow("signs") << "-1.+2.-3" << FormatVersion(-1, 2, -3);
    QTest::newRow("huge part saturates") << "99999999999999999999.1.2" << FormatVersion(INT_MAX, 1, 2);
    QTest::newRow("huge negative part saturates") << "0.-99999999999.1" << FormatVersion(0, INT_MIN, 1);
}

void TestFormatVersion::readsText()
{
    QFETCH(QString, text);
    QFETCH(FormatVersion, expected);
    const FormatVersion version(text);
    QCOMPARE(version.getMajor(), expected.getMajor());
    QCOMPARE(version.getMinor(), expected.getMinor());
    QCOMPARE(version.getPatch(), expected.getPatch());
}

void TestFormatVersion::ordersNumerically_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");
    // "0.9.0" must come below "0.10.0", so the parts are compared as numbers, not as text.
    QTest::newRow("minor numerically") << "0.9.0"
                                       << "0.10.0";
    QTest::newRow("patch") << "0.9.5"
                           << "0.10.0";
    QTest::newRow("0.10 below 0.12") << "0.10.0"
                                     << "0.12.0";
    QTest::newRow("major wins over minor") << "0.99.99"
                                           << "1.0.0";
    QTest::newRow("patch decides") << "0.12.0"
                                   << "0.12.1";
    QTest::newRow("signed parts") << "-1.0.0"
                                  << "0.0.0";
}

void TestFormatVersion::ordersNumerically()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    const FormatVersion a(lower);
    const FormatVersion b(higher);
    QVERIFY(a < b);
    QVERIFY(b > a);
    QVERIFY(a <= b);
    QVERIFY(b >= a);
    QVERIFY(a != b);
    QVERIFY(!(a == b));
    QVERIFY(!(b < a));
    QVERIFY(!(a >= b));
    // Each version also compares equal to itself and to a fresh parse of the same text.
    QVERIFY(a <= a && a >= a && a == FormatVersion(lower));
}

void TestFormatVersion::namedVersions()
{
    QCOMPARE(FormatVersion::v0_10_0.toString(), QStringLiteral("0.10.0"));
    QCOMPARE(FormatVersion::v0_12_0.toString(), QStringLiteral("0.12.0"));
    QCOMPARE(FormatVersion::current.toString(), QStringLiteral("0.12.0"));
    QVERIFY(FormatVersion(QStringLiteral("0.11")) < FormatVersion::v0_12_0);
    // 0.11, read as 0.11.0, lies above 0.10.0.
    QVERIFY(!(FormatVersion(QStringLiteral("0.11")) < FormatVersion::v0_10_0));
    QVERIFY(FormatVersion(QStringLiteral("1.0")) > FormatVersion::current);
    QVERIFY(FormatVersion().isNull());
}

void TestFormatVersion::readVersionMember_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // An absent member, a null and an empty string all read as 0.0.0.
    QTest::newRow("absent") << QByteArray("{}") << "0.0.0";
    QTest::newRow("null") << QByteArray(R"({"version":null})") << "0.0.0";
    QTest::newRow("empty") << QByteArray(R"({"version":""})") << "0.0.0";
    QTest::newRow("zero") << QByteArray(R"({"version":"0.0.0"})") << "0.0.0";
    QTest::newRow("two parts") << QByteArray(R"({"version":"0.11"})") << "0.11.0";
    QTest::newRow("above current") << QByteArray(R"({"version":"1.0.0"})") << "1.0.0";
}

void TestFormatVersion::readVersionMember()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const rapidjson::Document document = parsed(json.constData());
    QCOMPARE(JsonDataHelper::readVersion(document).toString(), expected);
}

void TestFormatVersion::readVersionRefusesNonString()
{
    const rapidjson::Document document = parsed(R"({"version":12})");
    // The call must throw: the test expects a std::runtime_error whose text starts with the failed
    // IsString() assertion.
    try {
        JsonDataHelper::readVersion(document);
        QFAIL("a number as version was accepted");
    } catch (const std::runtime_error& error) {
        QVERIFY(QByteArray(error.what()).startsWith("assertion failed: IsString()"));
    }
}

void TestFormatVersion::multipleOnExport_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("birthType");
    QTest::addColumn<int>("multiple");
    // Below 0.10.0, "multiple" is a flag: birth types 1 to 3 give 1, and 0, 4, 5 and 255 give 0.
    const char* flagVersions[] = {"0.9.0", "0.9.99"};
    for (const char* v : flagVersions) {
        const int expected[] = {0, 1, 1, 1, 0, 0};
        for (int birthType = 0; birthType <= 5; ++birthType)
            QTest::addRow("%s birth type %d", v, birthType) << v << birthType << expected[birthType];
        QTest::addRow("%s birth type 255", v) << v << 255 << 0;
    }
    // From 0.10.0 on, birth types 0 to 3 map to counts 1 to 4 (birth type 3 gives 4), and any
    // other birth type gives 0.
    const char* countVersions[] = {"0.10.0", "0.11.0", "0.12.0", "1.0.0"};
    for (const char* v : countVersions) {
        const int expected[] = {1, 2, 3, 4, 0, 0};
        for (int birthType = 0; birthType <= 5; ++birthType)
            QTest::addRow("%s birth type %d", v, birthType) << v << birthType << expected[birthType];
        QTest::addRow("%s birth type 255", v) << v << 255 << 0;
    }
}

void TestFormatVersion::multipleOnExport()
{
    QFETCH(QString, version);
    QFETCH(int, birthType);
    QFETCH(int, multiple);
    QCOMPARE(JsonDataHelper::multipleForBirthType(static_cast<quint8>(birthType), FormatVersion(version)), multiple);
}

void TestFormatVersion::multipleOnImport_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("birthType");
    // The inverse of the export mapping: for 0.10, 2 reads as birth type 1 and 4 as 3, while 0 and
    // 5 fall outside the range and read as 0; for 0.9, only 1 reads as 1.
    QTest::newRow("0.10 single") << "0.10.0" << QByteArray(R"({"multiple":1})") << 0;
    QTest::newRow("0.10 twins") << "0.10.0" << QByteArray(R"({"multiple":2})") << 1;
    QTest::newRow("0.10 quadruplets") << "0.10.0" << QByteArray(R"({"multiple":4})") << 3;
    QTest::newRow("0.10 five") << "0.10.0" << QByteArray(R"({"multiple":5})") << 0;
    QTest::newRow("0.10 zero") << "0.10.0" << QByteArray(R"({"multiple":0})") << 0;
    QTest::newRow("0.9 flag") << "0.9.0" << QByteArray(R"({"multiple":1})") << 1;
    QTest::newRow("0.9 two") << "0.9.0" << QByteArray(R"({"multiple":2})") << 0;
    QTest::newRow("0.9 absent") << "0.9.0" << QByteArray("{}") << 0;
    QTest::newRow("0.12 absent") << "0.12.0" << QByteArray("{}") << 0;
    QTest::newRow("0.12 null") << "0.12.0" << QByteArray(R"({"multiple":null})") << 0;
}

void TestFormatVersion::multipleOnImport()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, json);
    QFETCH(int, birthType);
    const rapidjson::Document document = parsed(json.constData());
    // As the import reads it: the raw member (absent or null reads as 0), mapped once the version is known.
    const uint multiple = JsonTools::getUint(document, "multiple");
    QCOMPARE(JsonDataHelper::birthTypeForMultiple(multiple, FormatVersion(version)), birthType);
}

void TestFormatVersion::writeMultipleAddsMember()
{
    rapidjson::Document document;
    document.SetObject();
    // Birth type 3 written for the current version must add an integer member with the count 4,
    // the same value multipleForBirthType gives.
    JsonDataHelper::writeMultiple(document, document.GetAllocator(), 3, FormatVersion::current);
    QVERIFY(document.HasMember("multiple"));
    QVERIFY(document["multiple"].IsInt());
    QCOMPARE(document["multiple"].GetInt(), 4);
}

QTEST_GUILESS_MAIN(TestFormatVersion)
#include "tst_formatversion.moc"
