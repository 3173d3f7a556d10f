/*
 * Runs a byte-by-byte state machine over the text, kept across pieces so that a string, escape or
 * number split between two reads is still followed. Strings are tracked so that their digits and
 * quotes are not taken for numbers; a number is tracked from its minus sign or first digit,
 * counting only the digits after the point and after e. A refusal records the kind and offset,
 * counts the bytes before the refused one as admitted, and every later call admits nothing.
 */
#include "model/jsontextguard.h"

#include <string>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

JsonTextGuard::JsonTextGuard(bool refuseEscapedZeros) : refuseEscapedZeros(refuseEscapedZeros)
{
}

std::string JsonTextGuard::describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::ZeroByte:
        return "a zero byte";
    case Refusal::LongFraction:
        return "a number with a fraction of more than " + std::to_string(maxFractionDigits) + " digits";
    case Refusal::LongExponent:
        return "a number with an exponent of more than " + std::to_string(maxExponentDigits) + " digits";
    case Refusal::EscapedZero:
        return "an escaped zero in a string";
    }
    return "nothing refused";
}

// admittedInPiece is the index of the refused byte in the piece, so the parser gets only the bytes
// before it; the recorded offset, a number's or escape's start, may lie before those bytes.
std::size_t JsonTextGuard::refuse(Refusal refusal, std::size_t offset, std::size_t admittedInPiece)
{
    refused = refusal;
    refusedAt = offset;
    admittedBytes += admittedInPiece;
    return admittedInPiece;
}

void JsonTextGuard::outside(char c, std::size_t offset)
{
    state = State::Outside;
    if (c == '"') {
        state = State::String;
    } else if (c == '-' || isDigit(c)) {
        state = State::Integer;
        constructStart = offset;
    }
}

std::size_t JsonTextGuard::admit(const char* data, std::size_t length)
{
    if (refused != Refusal::None)
        return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (state == State::String) {
            // Most of a text is inside strings: run to the next byte that means something there.
            while (i < length && data[i] != '"' && data[i] != '\\' && data[i] != '\0')
                ++i;
            // A piece that ends inside a string leaves the state String for the next piece.
            if (i == length)
                break;
        }
        const char c = data[i];
        const std::size_t offset = admittedBytes + i;
        if (c == '\0')
            return refuse(Refusal::ZeroByte, offset, i);
        switch (state) {
        case State::Outside:
            outside(c, offset);
            break;
        case State::String:
            // A backslash leads to Escape, where the next character is taken whole, so an escaped
            // quote never ends the string.
            state = c == '"' ? State::Outside : State::Escape;
            break;
        case State::Escape:
            state = State::String;
            // constructStart is the backslash's offset, which may lie in the previous piece when
            // the piece boundary fell between the backslash and the u.
            if (c == 'u' && refuseEscapedZeros) {
                state = State::UnicodeEscape;
                digits = 0;
                constructStart = offset - 1;
            }
            break;
        case State::UnicodeEscape:
            // Only "\u0000" is refused; what else is no valid escape the parser refuses itself.
            if (c != '0')
                state = State::String;
            else if (++digits == 4)
                return refuse(Refusal::EscapedZero, constructStart, i);
            break;
        case State::Integer:
            if (c == '.') {
                state = State::Fraction;
                digits = 0;
            } else if (c == 'e' || c == 'E') {
                state = State::ExponentSign;
                digits = 0;
            } else if (!isDigit(c)) {
                outside(c, offset);
            }
            break;
        case State::Fraction:
            if (isDigit(c)) {
                // Example: a fraction of 41 digits is refused at its 41st digit, with the offset
                // of the number's first byte.
                if (++digits > maxFractionDigits)
                    return refuse(Refusal::LongFraction, constructStart, i);
            } else if (c == 'e' || c == 'E') {
                state = State::ExponentSign;
                digits = 0;
            } else {
                outside(c, offset);
            }
            break;
        // A sign is allowed only directly after e; any digit moves to Exponent, so a later sign
        // ends the number.
        case State::ExponentSign:
        case State::Exponent:
            if (isDigit(c)) {
                state = State::Exponent;
                // Example: 1e+123456 is refused at its sixth exponent digit.
                if (++digits > maxExponentDigits)
                    return refuse(Refusal::LongExponent, constructStart, i);
            } else if (state == State::ExponentSign && (c == '+' || c == '-')) {
                state = State::Exponent;
            } else {
                outside(c, offset);
            }
            break;
        }
    }
    admittedBytes += length;
    return length;
}
