#pragma once

#include <QByteArray>
#include <QString>

// The password being typed at a terminal in non-canonical mode, fed one byte of its UTF-8 input at a time. It
// decides what each key shows and whether the entry is complete, so that the rules hold without a terminal.
class PasswordEntry
{
public:
    enum class Step { Continue, Done, Cancelled };

    PasswordEntry() = default;
    PasswordEntry(const PasswordEntry&) = delete;
    PasswordEntry& operator=(const PasswordEntry&) = delete;
    ~PasswordEntry();

    // echo receives what the terminal must show for the byte: "*" for the first byte of each character, backspace-
    // blank-backspace for an erase (also on an empty entry), nothing otherwise. Enter (CR or LF) completes the
    // entry; end of transmission (Ctrl-D) on an empty entry cancels it and is otherwise a character like any other.
    Step feed(char byte, QByteArray& echo);

    QString text() const;
    bool isEmpty() const;
    // Overwrites the typed bytes before they are released.
    void clear();

private:
    void eraseLastCharacter();

    QByteArray typed;
};
