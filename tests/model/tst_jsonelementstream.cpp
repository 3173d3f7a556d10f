// The element stream: which values of a text are handed on one by one, and what the root keeps of the rest.
#include "model/jsonelementstream.h"

#include <QByteArray>
#include <QtTest>

#include <vector>

namespace {

// Serialises compactly with rapidjson's Writer, the form both sides of each comparison are brought
// to.
QByteArray written(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QByteArray(buffer.GetString(), static_cast<int>(buffer.GetSize()));
}

// The text as the writer gives it, so that expected texts may be spaced freely.
QByteArray normalised(const QByteArray& json)
{
    // Reparses and rewrites the expected text so spacing differences vanish; a malformed
    // expectation comes back marked and so can never equal writer output.
    rapidjson::Document document;
    document.Parse(json.constData(), static_cast<std::size_t>(json.size()));
    return document.HasParseError() ? QByteArray("not JSON: ") + json : written(document);
}

} // namespace

class TestJsonElementStream : public QObject
{
    Q_OBJECT

private slots:
    void splitsElementsFromRoot_data();
    void splitsElementsFromRoot();
    void parseErrorHandsOnlyCompleteElements();
};

void TestJsonElementStream::splitsElementsFromRoot_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<QByteArray>("root");

    // The named array's elements are handed one by one, while the root keeps the member itself as
    // an empty array in its place, between the members before and after it.
    QTest::newRow("members before and after")
        << QByteArray(R"({"version": "0.9", "animals": [{"id": 1, "r": [{"t": "a"}, {"t": "b"}]}, {"id": 2}],
                         "lists": {"x": [1, 2]}})")
        << QByteArray(R"([{"id": 1, "r": [{"t": "a"}, {"t": "b"}]}, {"id": 2}])")
        << QByteArray(R"({"version": "0.9", "animals": [], "lists": {"x": [1, 2]}})");
    QTest::newRow("every kind of value as an element")
        << QByteArray(R"({"animals": [null, true, false, -1, 4294967295, -9007199254740993, 18446744073709551615,
                                      0.1, "Kälbchen", [], {}, [[1], {"animals": [2]}]]})")
        << QByteArray(R"([null, true, false, -1, 4294967295, -9007199254740993, 18446744073709551615, 0.1,
                          "Kälbchen", [], {}, [[1], {"animals": [2]}]])")
        << QByteArray(R"({"animals": []})");
    QTest::newRow("an array of that name deeper down stays in the root")
        << QByteArray(R"({"device": {"animals": [1, 2]}, "animals": [3]})") << QByteArray("[3]")
        << QByteArray(R"({"device": {"animals": [1, 2]}, "animals": []})");
    // Only the first top-level member of that name is streamed; a later one stays whole in the
    // root.
    QTest::newRow("only the first member of that name")
        << QByteArray(R"({"animals": [1], "animals": [2]})") << QByteArray("[1]")
        << QByteArray(R"({"animals": [], "animals": [2]})");
    // When the first member of that name is an object, nothing is handed, and the later array is
    // not streamed either.
    QTest::newRow("a first member that is no array is kept whole")
        << QByteArray(R"({"animals": {"a": [1]}, "animals": [2]})") << QByteArray("[]")
        << QByteArray(R"({"animals": {"a": [1]}, "animals": [2]})");
    QTest::newRow("empty array") << QByteArray(R"({"animals": [], "version": "1.0"})") << QByteArray("[]")
                                 << QByteArray(R"({"animals": [], "version": "1.0"})");
    QTest::newRow("no such member") << QByteArray(R"({"herd": [1]})") << QByteArray("[]")
                                    << QByteArray(R"({"herd": [1]})");
    // Only a member of an object root counts; an array or scalar root is kept whole and nothing is
    // handed.
    QTest::newRow("root that is an array")
        << QByteArray(R"([{"animals": [1]}])") << QByteArray("[]") << QByteArray(R"([{"animals": [1]}])");
    QTest::newRow("root that is a scalar") << QByteArray("7") << QByteArray("[]") << QByteArray("7");
}

void TestJsonElementStream::splitsElementsFromRoot()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, elements);
    QFETCH(QByteArray, root);

    rapidjson::Document handed(rapidjson::kArrayType);
    // The callback copies each element into handed with rapidjson's allocator copy; a plain
    // PushBack of element would move it out and leave the stream's value null.
    JsonElementStream stream("animals", [&handed](rapidjson::Value& element) {
        handed.PushBack(rapidjson::Value(element, handed.GetAllocator()), handed.GetAllocator());
    });
    rapidjson::StringStream input(text.constData());
    rapidjson::Reader reader;
    // The stream acts as a SAX handler: the reader calls it for each token, and the stream builds
    // the handed elements and the root from those calls.
    QVERIFY(!reader.Parse(input, stream).IsError());
    QCOMPARE(written(handed), normalised(elements));
    QCOMPARE(written(stream.root()), normalised(root));
}

// A parse that ends early leaves the root null; the elements handed so far are the complete ones before the end.
void TestJsonElementStream::parseErrorHandsOnlyCompleteElements()
{
    // The second element breaks off at a missing value, so only the first is complete.
    const QByteArray text = R"({"animals": [{"id": 1}, {"id": 2, "name": ]})";
    int handed = 0;
    JsonElementStream stream("animals", [&handed](rapidjson::Value&) { ++handed; });
    rapidjson::StringStream input(text.constData());
    rapidjson::Reader reader;
    QVERIFY(reader.Parse(input, stream).IsError());
    QCOMPARE(handed, 1);
    QVERIFY(stream.root().IsNull());
}

QTEST_GUILESS_MAIN(TestJsonElementStream)
#include "tst_jsonelementstream.moc"
