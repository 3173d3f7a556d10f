#pragma once

#include <QObject>
#include <QString>
#include <QTextStream>

#include <cstdio>

// Reads a password from the interactive console without showing it: one asterisk per character typed, backspace
// erases, Enter ends. When standard input is not a terminal, one line of it is the password.
class Console : public QObject
{
    Q_OBJECT

public:
    explicit Console(QObject* parent = nullptr);
    // For tests: reads from input and writes to output instead of the standard streams.
    Console(std::FILE* input, std::FILE* output, QObject* parent = nullptr);

    // Switches echo and line input of the standard-input terminal on or off. While they are off, the terminal's
    // previous state is restored on every way out of the process: normal exit, SIGINT, SIGTERM, SIGHUP, SIGQUIT
    // (RunSignals::endingTheTerminal, the layer above the run's own handlers).
    static void setEcho(bool on);

    // Blocks until Enter (readLineSuccess) or end of input (readLineCancel); the signal is emitted before the call
    // returns. The terminal is back in the state it was in before the prompt when either signal is emitted. A signal
    // that asks the run to end (SIGINT, SIGTERM, SIGHUP) cancels the wait at once, whatever standard input is, and
    // nothing typed or sent after it is used.
    void readPassword();

    void writeLine(const QString& text);

signals:
    void readLineSuccess(QString line);
    void readLineCancel();

private:
    void readLineFromStream();
    void readFromTerminal();
    // One byte of standard input: 1, 0 at its end, -1 when a signal asked for the end of the run first.
    int readInputByte(char* byte);

    std::FILE* inputFile;
    QTextStream out;
};
