#pragma once

#include <cstddef>
#include <string>

// The checks every JSON text passes on its way to the parser, piece by piece as it is read. They refuse what
// RapidJSON's reader mishandles instead of reporting it: a zero byte (read as the end of the text, so that
// whatever follows goes unread), and a number whose fraction or exponent is longer than any real value could
// be (the reader's digit counters overflow, which is undefined behaviour, and its power-of-ten table is then
// read out of bounds). An unambiguous text also holds no escaped zero in a string: the schema's patterns and
// the getters stop at the zero and would take only the text before it.
class JsonTextGuard
{
public:
    enum class Refusal { None, ZeroByte, LongFraction, LongExponent, EscapedZero };

    // A double needs 17 significant digits and an exponent of 3 digits; these leave room for zeros that pad them.
    static constexpr unsigned maxFractionDigits = 40;
    static constexpr unsigned maxExponentDigits = 5;

    explicit JsonTextGuard(bool refuseEscapedZeros);

    // Checks the next piece of the text and answers how many of its bytes may go to the parser: all of them, or
    // those before the first refused byte. Once a byte is refused, nothing more is admitted.
    std::size_t admit(const char* data, std::size_t length);

    Refusal refusal() const { return refused; }
    // The offset in the whole text of what was refused: the zero byte, the start of the number, or the backslash
    // of the escape.
    std::size_t refusalOffset() const { return refusedAt; }
    // Bytes admitted so far; the parser never sees a byte at or beyond this offset.
    std::size_t admitted() const { return admittedBytes; }

    // "a zero byte", "a number with a fraction of more than 40 digits", ...: what the warnings name.
    static std::string describe(Refusal refusal);

private:
    enum class State { Outside, String, Escape, UnicodeEscape, Integer, Fraction, ExponentSign, Exponent };

    // Handles a byte outside strings and numbers (also the one that ends a number).
    void outside(char c, std::size_t offset);
    std::size_t refuse(Refusal refusal, std::size_t offset, std::size_t admittedInPiece);

    const bool refuseEscapedZeros;
    State state = State::Outside;
    unsigned digits = 0;
    std::size_t constructStart = 0;
    std::size_t admittedBytes = 0;
    Refusal refused = Refusal::None;
    std::size_t refusedAt = 0;
};
