// The lexical checks in front of the JSON parser: what they refuse, where, and that a text fed in pieces of any
// size gives the same answer as a text fed whole.
#include "model/jsontextguard.h"

#include <QByteArray>
#include <QtTest>

using Refusal = JsonTextGuard::Refusal;
Q_DECLARE_METATYPE(JsonTextGuard::Refusal)

namespace {

// What feed observed: the refusal kind, the offset where the refused part begins, and how many
// bytes the guard let through.
struct Outcome
{
    Refusal refusal;
    std::size_t offset;
    std::size_t admitted;
};

// Feeds the text in pieces of at most `piece` bytes, as long as the guard takes them whole.
Outcome feed(const QByteArray& text, bool refuseEscapedZeros, int piece)
{
    // A fresh guard per call, since it keeps its state across admit calls.
    JsonTextGuard guard(refuseEscapedZeros);
    // The last piece may be shorter: with 10 bytes and pieces of 4 the lengths are 4, 4 and 2.
    for (int start = 0; start < text.size(); start += piece) {
        const std::size_t length = std::size_t(qMin(piece, text.size() - start));
        // admit returns how many bytes it took; taking fewer than offered means it refused, so no
        // further piece is offered.
        if (guard.admit(text.constData() + start, length) < length)
            break;
    }
    // The outcome is read from the guard's state, so a whole and a piecewise feed can be compared
    // field by field.
    return {guard.refusal(), guard.refusalOffset(), guard.admitted()};
}

QByteArray digits(int count, char digit = '0')
{
    return QByteArray(count, digit);
}

} // namespace

class TestJsonTextGuard : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void nothingIsAdmittedAfterARefusal();
};

void TestJsonTextGuard::refusals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refuseEscapedZeros");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<int>("offset"); // of the refused part; -1: nothing refused

    // Rows are built from the guard's own limits, so they stay at the edge whatever the limits
    // are.
    const int fraction = int(JsonTextGuard::maxFractionDigits);
    const int exponent = int(JsonTextGuard::maxExponentDigits);

    QTest::newRow("numbers real values take")
        << QByteArray(R"({"a": [0, -1, 1.5, -0.25E-3, 6.02e+23, 12345678901234567890, 1e308, 5e-324]})") << true
        << Refusal::None << -1;
    // The offset, 16, is where the number begins after the key, colon and space: a refusal points
    // at the start of the number, not at the digit that broke the limit.
    QTest::newRow("the reader's exponent overflow")
        << QByteArray(R"({"internal-id": 1.0000000000e-2147483639})") << true << Refusal::LongExponent << 16;
    QTest::newRow("exponent at the limit") << "[1e-" + digits(exponent, '9') + "]" << true << Refusal::None << -1;
    QTest::newRow("exponent one digit longer, minus")
        << "[1e-" + digits(exponent + 1, '1') + "]" << true << Refusal::LongExponent << 1;
    QTest::newRow("exponent one digit longer, plus")
        << "[2.5E+" + digits(exponent + 1, '1') + "]" << true << Refusal::LongExponent << 1;
    QTest::newRow("exponent one digit longer, no sign")
        << "[-7e" + digits(exponent + 1, '1') + "]" << true << Refusal::LongExponent << 1;
    QTest::newRow("leading zeros of the exponent count")
        << "[1e-" + digits(20) + "1]" << true << Refusal::LongExponent << 1;
    // The zeros plus the final 1 make exactly maxFractionDigits digits, which is allowed; the next
    // row adds one.
    QTest::newRow("fraction at the limit") << "[0." + digits(fraction - 1) + "1]" << true << Refusal::None << -1;
    QTest::newRow("fraction one digit longer") << "[0." + digits(fraction) + "1]" << true << Refusal::LongFraction << 1;
    // The offset 17 is the minus sign, so a number's start includes its sign.
    QTest::newRow("negative number with a long fraction")
        << R"({"a": true, "b": -3.)" + digits(fraction + 1, '3') + "}" << true << Refusal::LongFraction << 17;
    // The fraction ends before the exponent starts, so the fraction limit is the one hit first.
    QTest::newRow("long fraction and long exponent: the fraction first")
        << "[1." + digits(fraction + 1) + "e-" + digits(exponent + 1, '9') + "]" << true << Refusal::LongFraction << 1;
    // Digits inside quotes are string content, so these long runs are never counted as a number.
    QTest::newRow("digits of strings and keys are no number")
        << R"({"1.)" + digits(100) + R"(e-)" + digits(100, '9') + R"(": "0.)" + digits(100) + R"("})" << true
        << Refusal::None << -1;
    // The quote after a backslash stays inside "a\"b", and the escaped backslash in "c\\" lets the
    // next quote end that string; the number after them starts at 16.
    QTest::newRow("an escaped quote does not end the string")
        << R"(["a\"b", "c\\", 1e)" + digits(exponent + 1, '1') + "]" << true << Refusal::LongExponent << 16;
    // The offset, 33, is the backslash that starts the escape.
    QTest::newRow("escaped zero") << QByteArray(R"({"birthday": "2024-05-01T08:00:00\u0000junk"})") << true
                                  << Refusal::EscapedZero << 33;
    QTest::newRow("escaped zero in a key")
        << QByteArray(R"({"version\u0000": 1})") << true << Refusal::EscapedZero << 9;
    QTest::newRow("escaped zero where the text may hold one")
        << QByteArray(R"({"data": "a\u0000b"})") << false << Refusal::None << -1;
    QTest::newRow("other escapes") << QByteArray(R"(["\u0001", "\u0100", "\u20AC", "\n", "\""])") << true
                                   << Refusal::None << -1;
    // The escape is four hex digits, so the trailing 0 is plain string text and the escape still
    // counts as zero.
    QTest::newRow("escaped zero before a digit") << QByteArray(R"(["\u00000"])") << true << Refusal::EscapedZero << 2;
    QTest::newRow("a backslash before u0000") << QByteArray(R"(["\\u0000", "\u000A"])") << true << Refusal::None << -1;
    // A raw zero byte is refused even where escaped zeros are allowed; the offset is that byte, 8,
    // right after the eight bytes of the object.
    QTest::newRow("zero byte outside strings") << QByteArray("{\"a\": 1}\0{}", 11) << false << Refusal::ZeroByte << 8;
    QTest::newRow("zero byte in a string") << QByteArray("[\"ab\0c\"]", 8) << false << Refusal::ZeroByte << 4;
    QTest::newRow("zero byte ends a number") << QByteArray("[1.5\0]", 6) << false << Refusal::ZeroByte << 4;
}

void TestJsonTextGuard::refusals()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refuseEscapedZeros);
    QFETCH(Refusal, refusal);
    QFETCH(int, offset);

    // Feeding the whole text in one piece gives the reference outcome.
    const Outcome whole = feed(text, refuseEscapedZeros, text.size());
    QCOMPARE(whole.refusal, refusal);
    if (refusal == Refusal::None) {
        QCOMPARE(whole.admitted, std::size_t(text.size()));
    } else {
        QCOMPARE(whole.offset, std::size_t(offset));
        // The parser never sees the byte that made the part too long, nor anything after it.
        QVERIFY(whole.admitted >= whole.offset && whole.admitted < std::size_t(text.size()));
    }
    // A file is read in pieces; a number or an escape may run across their borders.
    for (int piece = 1; piece < text.size(); ++piece) {
        // Every piece size from 1 byte up must reproduce the whole-text outcome exactly, offset
        // and admitted count included.
        const Outcome pieces = feed(text, refuseEscapedZeros, piece);
        QCOMPARE(pieces.refusal, whole.refusal);
        QCOMPARE(pieces.offset, whole.offset);
        QCOMPARE(pieces.admitted, whole.admitted);
    }
}

void TestJsonTextGuard::nothingIsAdmittedAfterARefusal()
{
    JsonTextGuard guard(true);
    // An exponent of 20 digits, more than the limit the test expects.
    const QByteArray first = "[1e-" + digits(20, '9');
    // The guard takes "[1e-" (4 bytes) and exactly maxExponentDigits digits, stopping before the
    // first digit past the limit.
    QCOMPARE(guard.admit(first.constData(), std::size_t(first.size())),
             std::size_t(4 + JsonTextGuard::maxExponentDigits));
    const QByteArray next = "]";
    // Once refused, the guard takes nothing more, not even a byte that would be fine on its own,
    // and its count and refusal stay as they were.
    QCOMPARE(guard.admit(next.constData(), 1), std::size_t(0));
    QCOMPARE(guard.admitted(), std::size_t(4 + JsonTextGuard::maxExponentDigits));
    QCOMPARE(guard.refusal(), Refusal::LongExponent);
}

QTEST_GUILESS_MAIN(TestJsonTextGuard)
#include "tst_jsontextguard.moc"
