#pragma once

#include <QByteArray>
#include <QString>

// Collects what the code under test prints to standard output (file descriptor 1) between construction and
// take(). The device-file code prints with printf and puts, which no Qt message handler sees.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing and returns everything printed since construction.
    QByteArray take();

private:
    void restore();

    int savedDescriptor = -1;
    QString capturePath;
    bool capturing = false;
};

// A printf-style print callback that appends to printedText(), for code that prints through a callback.
int recordingPrint(const char* format, ...);
QByteArray& printedText();
// Makes recordingPrint fail (answer -1) from the given call on; -1 never fails.
void failRecordingPrintAfter(int calls);
