/*
 * Collects a password typed at a terminal, one byte at a time. For each byte it decides whether
 * entry continues, completes or is cancelled, and what the terminal echoes. An erase removes a
 * whole UTF-8 character. The typed bytes are zeroed before they are dropped and when the entry is
 * destroyed.
 */
#include "model/passwordentry.h"

namespace {

constexpr char backspace = '\b';
constexpr char deleteKey = '\x7f';
constexpr char endOfTransmission = '\x04';

bool isContinuationByte(char byte)
{
    // Continuation bytes have the form 10xxxxxx; for example, 0xA9 & 0xC0 = 0x80.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

PasswordEntry::~PasswordEntry()
{
    clear();
}

PasswordEntry::Step PasswordEntry::feed(char byte, QByteArray& echo)
{
    echo.clear();
    switch (byte) {
    case '\r':
    case '\n':
        return Step::Done;
    case backspace:
    case deleteKey:
        eraseLastCharacter();
        echo = QByteArrayLiteral("\b \b");
        return Step::Continue;
    case endOfTransmission:
        if (typed.isEmpty())
            return Step::Cancelled;
        // Ctrl-D with text already typed falls through and is stored like any other byte.
        break;
    default:
        break;
    }
    typed.append(byte);
    if (!isContinuationByte(byte))
        echo = QByteArrayLiteral("*");
    return Step::Continue;
}

QString PasswordEntry::text() const
{
    return QString::fromUtf8(typed);
}

bool PasswordEntry::isEmpty() const
{
    return typed.isEmpty();
}

void PasswordEntry::clear()
{
    // The bytes are zeroed before clear, so the password does not remain in the released buffer.
    typed.fill('\0');
    typed.clear();
}

// One erase removes a whole character, however many bytes its UTF-8 form has.
void PasswordEntry::eraseLastCharacter()
{
    int end = typed.size();
    // Example: "aé" is 61 C3 A9. The end moves from 3 to 2, skipping A9, and then to 1, removing
    // C3, so the entry keeps "a".
    while (end > 0 && isContinuationByte(typed.at(end - 1)))
        --end;
    if (end > 0)
        --end;
    for (int i = end; i < typed.size(); ++i)
        typed[i] = '\0';
    typed.truncate(end);
}
