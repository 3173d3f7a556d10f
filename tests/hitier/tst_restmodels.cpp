// The REST client's objects: the base, the query result that keeps the reply text, the wrapper that owns a
// response for one signal, the factory by class name, and the input and conversion models with their JSON forms.
#include "hitier/rest/restconvertresult.h"
#include "hitier/rest/restfactory.h"
#include "hitier/rest/resthitbatchinput.h"
#include "hitier/rest/resthitcominput.h"
#include "hitier/rest/resthitrawinput.h"
#include "hitier/rest/resthitresult.h"
#include "hitier/rest/restqobjectwrapper.h"

#include <QJsonDocument>
#include <QPointer>
#include <QtTest>

#include <memory>

using namespace Rest;

namespace {

// Counts its destructions, to see what the wrapper deletes.
class CountedObject : public RestObject
{
public:
    // The counter belongs to the caller and must outlive the object, because it is raised on
    // destruction.
    explicit CountedObject(int* destroyed) : destroyed(destroyed) { }
    ~CountedObject() override { ++*destroyed; }

private:
    int* destroyed;
};

// Returns an empty object when the text is no JSON or holds something other than an object,
// because that is what QJsonDocument::object() returns in those cases.
QJsonObject objectOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Every model is made through create and held in a unique_ptr: the caller owns what the factory
// returns.
class TestRestModels : public QObject
{
    Q_OBJECT

private slots:
    void baseObject();
    void factoryByName_data();
    void factoryByName();
    void factoryFromText();
    void resultKeepsTheReplyText_data();
    void resultKeepsTheReplyText();
    void wrapperOwnsItsObject();

    void emptyReadings_data();
    void emptyReadings();
    void inputRoundTrip_data();
    void inputRoundTrip();
    void readingReplacesEveryField();
    void scalarsCountOnlyThroughSetters();
    void wrongJsonTypes();
    void textBeforeNul();
};

// The base serializes to an empty but non-null string, not to "{}", and never counts as set.
// fromJson returns a new object, which the caller must delete.
void TestRestModels::baseObject()
{
    RestObject base;
    QVERIFY(base.asJsonObject().isEmpty());
    QVERIFY(!base.asJson().isNull());
    QVERIFY(base.asJson().isEmpty());
    QVERIFY(!base.isSet());
    std::unique_ptr<RestObject> made(base.fromJson(QStringLiteral("{\"a\":1}")));
    QVERIFY(made && made.get() != &base);
}

// Lookup uses the exact, case-sensitive class name. The base class itself is not offered.
void TestRestModels::factoryByName_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("made");
    QTest::newRow("RestHitResult") << "RestHitResult" << true;
    QTest::newRow("RestConvertResult") << "RestConvertResult" << true;
    QTest::newRow("RestHitRawInput") << "RestHitRawInput" << true;
    QTest::newRow("RestHitComInput") << "RestHitComInput" << true;
    QTest::newRow("RestHitBatchInput") << "RestHitBatchInput" << true;
    QTest::newRow("case counts") << "resthitresult" << false;
    QTest::newRow("the base is not made") << "RestObject" << false;
    QTest::newRow("whole name only") << "RestHitResultX" << false;
}

void TestRestModels::factoryByName()
{
    QFETCH(QString, type);
    QFETCH(bool, made);
    std::unique_ptr<RestObject> model(create(type));
    QCOMPARE(model != nullptr, made);
    if (made) {
        QVERIFY(!model->isSet());
        // New models are unset, and their text parses to an empty object.
        QCOMPARE(QJsonDocument::fromJson(model->asJson().toUtf8()).object(), QJsonObject());
    }
}

// The two-argument create returns an untyped pointer that the caller must cast to the requested
// type. For "QStringList" the result is used as a null QString; for the base class there is no
// result.
void TestRestModels::factoryFromText()
{
    std::unique_ptr<QString> text(static_cast<QString*>(create(QStringLiteral("{}"), QStringLiteral("QStringList"))));
    QVERIFY(text && text->isNull());
    QCOMPARE(create(QStringLiteral("{}"), QStringLiteral("RestObject")), nullptr);

    std::unique_ptr<RestObject> input(
        static_cast<RestObject*>(create(QStringLiteral("{\"Bnr\":\"276\"}"), QStringLiteral("RestHitRawInput"))));
    QCOMPARE(*static_cast<RestHitRawInput*>(input.get())->getBnr(), QStringLiteral("276"));
}

void TestRestModels::resultKeepsTheReplyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("set");
    QTest::newRow("empty") << QString("") << false;
    QTest::newRow("no JSON") << QString("<html>Fehler</html>") << true;
    QTest::newRow("error document") << QString("[{\"plausi\":224,\"text\":\"PIN\"}]") << true;
    QTest::newRow("umlauts and blanks") << QString::fromUtf8(" {\"a\": \"ä\"} ") << true;
}

void TestRestModels::resultKeepsTheReplyText()
{
    QFETCH(QString, text);
    QFETCH(bool, set);
    // The result keeps the reply text verbatim, whether or not it is JSON. Any non-empty text
    // counts as set, and the JSON object view stays empty.
    std::unique_ptr<RestHitResult> result(static_cast<RestHitResult*>(create(text, QStringLiteral("RestHitResult"))));
    QCOMPARE(result->asJson(), text);
    QCOMPARE(result->isSet(), set);
    QVERIFY(result->asJsonObject().isEmpty());

    // A second reading replaces the first; a new text given by pointer is the model's.
    result->fromJson(QStringLiteral("second"));
    QCOMPARE(result->asJson(), QStringLiteral("second"));
    result->setRawJson(new QString(QStringLiteral("third")));
    QCOMPARE(*result->getRawJson(), QStringLiteral("third"));
    // Constructing from text gives the same result as fromJson.
    QCOMPARE(RestHitResult(text).asJson(), text);
}

// The wrapper deletes the object it holds when it is destroyed itself, and it accepts null.
void TestRestModels::wrapperOwnsItsObject()
{
    int destroyed = 0;
    {
        RestQObjectWrapper<RestObject*> wrapper(new CountedObject(&destroyed));
        QCOMPARE(destroyed, 0);
    }
    QCOMPARE(destroyed, 1);
    {
        RestQObjectWrapper<RestObject*> empty(nullptr);
        QCOMPARE(empty.data, nullptr);
    }

    // Scheduled for deletion: alive until control returns to the event loop.
    auto* wrapper = new RestQObjectWrapper<RestObject*>(new CountedObject(&destroyed));
    QPointer<QObject> watch(wrapper);
    wrapper->deleteLater();
    QCOMPARE(destroyed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer turns null once the wrapper's QObject is destroyed.
    QVERIFY(watch.isNull());
    QCOMPARE(destroyed, 2);
}

void TestRestModels::emptyReadings_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    // The four model types, each with four unusable texts, give sixteen rows.
    for (const char* type : {"RestConvertResult", "RestHitRawInput", "RestHitComInput", "RestHitBatchInput"}) {
        QTest::addRow("%s, empty object", type) << type << "{}";
        QTest::addRow("%s, empty text", type) << type << "";
        QTest::addRow("%s, no JSON", type) << type << "{\"Bnr\": ";
        QTest::addRow("%s, an array", type) << type << "[{\"Bnr\": \"1\"}]";
    }
}

// Empty text, truncated JSON and a top-level array must all leave the model unset and serialize to
// an empty object.
void TestRestModels::emptyReadings()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    std::unique_ptr<RestObject> model(create(type));
    model->fromJson(text);
    QVERIFY(!model->isSet());
    QVERIFY(model->asJsonObject().isEmpty());
    QCOMPARE(QJsonDocument::fromJson(model->asJson().toUtf8()), QJsonDocument(QJsonObject()));
}

void TestRestModels::inputRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("json");
    // Every key each model knows, with non-empty string values, so the round trip covers all of
    // its text fields.
    QTest::newRow("raw input") << "RestHitRawInput"
                               << "{\"Befehlspuffer\":\"*1:XS:BTR_D\",\"Bnr\":\"276\",\"Mbn\":\"0\",\"Pin\":\"p\","
                                  "\"Mandant\":\"m\",\"Parameter\":\"x\",\"Session\":\"s\",\"Secret\":\"c\","
                                  "\"Timeout\":\"30\",\"Ausgabeform\":\"json\",\"Context\":\"k\"}";
    QTest::newRow("com input") << "RestHitComInput"
                               << "{\"Subcode\":\"1\",\"Meldung\":\"GEBURT\",\"Feldliste\":\"LOM\","
                                  "\"Datenliste\":\"DE01\",\"Bnr\":\"276\",\"Context\":\"k\"}";
    QTest::newRow("batch input") << "RestHitBatchInput"
                                 << "{\"Befehl\":\"XS\",\"Meldung\":\"ZUGANG\",\"Daten\":\"a;b\",\"Timeout\":\"30\"}";
    QTest::newRow("conversion") << "RestConvertResult"
                                << "{\"Input\":\"DE 01\",\"AlphaForm\":\"DE01\",\"I2of5check\":\"7\","
                                   "\"Fehlertext\":\"falsch\"}";
}

void TestRestModels::inputRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, json);
    const QJsonObject object = objectOf(json);
    std::unique_ptr<RestObject> model(create(type));
    model->fromJsonObject(object);
    QVERIFY(model->isSet());
    // Reading an object and writing it back gives the same keys and values, both as an object and
    // as text.
    QCOMPARE(model->asJsonObject(), object);
    QCOMPARE(objectOf(model->asJson()), object);
    // Keys the model does not know are neither kept nor written back.
    QJsonObject withUnknown = object;
    withUnknown.insert(QStringLiteral("Unbekannt"), QStringLiteral("x"));
    model->fromJsonObject(withUnknown);
    QCOMPARE(model->asJsonObject(), object);
}

// Getters return a pointer to the model's own field. Reading refills that same string object
// rather than replacing it, so a held pointer sees the new value.
void TestRestModels::readingReplacesEveryField()
{
    RestHitRawInput input(QStringLiteral("{\"Bnr\":\"276\",\"Pin\":\"geheim\"}"));
    QString* bnr = input.getBnr();
    QCOMPARE(*bnr, QStringLiteral("276"));
    input.fromJson(QStringLiteral("{\"Bnr\":\"277\",\"Mbn\":null}"));
    QCOMPARE(input.getBnr(), bnr); // the same string object, refilled
    QCOMPARE(*bnr, QStringLiteral("277"));
    QVERIFY(input.getPin()->isEmpty()); // a missing key empties its field
    // Fields that are empty or read as null are left out of the output.
    QCOMPARE(input.asJsonObject(), (QJsonObject{{"Bnr", "277"}}));

    input.setBnr(new QString(QStringLiteral("")));
    input.setMbn(nullptr);
    // An empty string and a null field both leave the model unset.
    QVERIFY(!input.isSet());
    input.fromJson(QStringLiteral("{\"Mbn\":\"1\"}"));
    // Reading fills Mbn again although it had been set to null.
    QCOMPARE(*input.getMbn(), QStringLiteral("1"));
}

// Numbers and booleans read from JSON are visible through the getters but do not count as set, so
// they are not written out. A setter marks its field even for false or 0.
void TestRestModels::scalarsCountOnlyThroughSetters()
{
    RestConvertResult read(QStringLiteral("{\"NumForm\":276000300000001,\"IstSpeziell\":true,\"Schwere\":3}"));
    QCOMPARE(read.getNumForm(), qint64(276000300000001));
    QCOMPARE(read.getIstSpeziell(), true);
    QCOMPARE(read.getSchwere(), 3);
    QVERIFY(!read.isSet());
    QVERIFY(read.asJsonObject().isEmpty());

    RestConvertResult flagged;
    flagged.setIstSpeziell(false);
    QVERIFY(flagged.isSet());
    QCOMPARE(flagged.asJsonObject(), (QJsonObject{{"IstSpeziell", false}}));
    flagged.setNumForm(0);
    flagged.setSchwere(0);
    QCOMPARE(flagged.asJsonObject(), (QJsonObject{{"IstSpeziell", false}, {"NumForm", 0}, {"Schwere", 0}}));
    // Reading keeps the flags: the values read are written back.
    flagged.fromJson(QStringLiteral("{\"Schwere\":2}"));
    QCOMPARE(flagged.asJsonObject(), (QJsonObject{{"IstSpeziell", false}, {"NumForm", 0}, {"Schwere", 2}}));
}

void TestRestModels::wrongJsonTypes()
{
    // Mismatched types: a number where text is expected reads as empty, while NumForm accepts a
    // numeric string. A string for Schwere gives 0, and the number 1 for IstSpeziell gives false.
    RestConvertResult model(
        QStringLiteral("{\"Input\":5,\"NumForm\":\"276000300000001\",\"Schwere\":\"3\",\"IstSpeziell\":1}"));
    QVERIFY(model.getInput()->isEmpty());
    QCOMPARE(model.getNumForm(), qint64(276000300000001));
    QCOMPARE(model.getSchwere(), 0);
    QCOMPARE(model.getIstSpeziell(), false);
    // 2.5 becomes 3 for the 64-bit NumForm, but 0 for the int Schwere.
    model.fromJson(QStringLiteral("{\"NumForm\":2.5,\"Schwere\":2.5}"));
    QCOMPARE(model.getNumForm(), qint64(3));
    QCOMPARE(model.getSchwere(), 0);
}

// Reading stops at the first NUL character. The first document reads as Bnr "1", and a document
// cut short by the NUL leaves the model unset.
void TestRestModels::textBeforeNul()
{
    RestHitRawInput whole(QStringLiteral("{\"Bnr\":\"1\"}") + QChar(0) + QStringLiteral("{\"Bnr\":\"2\"}"));
    QCOMPARE(*whole.getBnr(), QStringLiteral("1"));
    RestHitRawInput cut(QStringLiteral("{\"Bnr\":") + QChar(0) + QStringLiteral("\"2\"}"));
    QVERIFY(!cut.isSet());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRestModels)
#include "tst_restmodels.moc"
