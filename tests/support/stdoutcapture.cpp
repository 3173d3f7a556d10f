/*
 * Redirects file descriptor 1 into a new file in the temp directory for the lifetime of a
 * StdoutCapture and reads that file back in take(). restore() puts the saved descriptor back, and
 * `capturing` makes it run at most once. recordingPrint formats into one shared buffer and can be
 * set to fail from a chosen call on.
 */
#include "support/stdoutcapture.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    // Flushes first, so text that was already buffered goes to the real standard output and not
    // into the file.
    fflush(stdout);
    capturePath =
        QDir::tempPath() + QStringLiteral("/qv-stdout-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128));
    const int target = ::open(QFile::encodeName(capturePath).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // Nothing is redirected then, and take() finds no file and returns an empty array.
    if (target < 0)
        return;
    savedDescriptor = ::dup(STDOUT_FILENO);
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
    capturing = true;
}

StdoutCapture::~StdoutCapture()
{
    restore();
    QFile::remove(capturePath);
}

void StdoutCapture::restore()
{
    if (!capturing)
        return;
    fflush(stdout);
    ::dup2(savedDescriptor, STDOUT_FILENO);
    ::close(savedDescriptor);
    capturing = false;
}

QByteArray StdoutCapture::take()
{
    restore();
    QFile file(capturePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

namespace {
int recordingCalls = 0;
int failFromCall = -1;
} // namespace

QByteArray& printedText()
{
    static QByteArray text;
    return text;
}

void failRecordingPrintAfter(int calls)
{
    recordingCalls = 0;
    failFromCall = calls;
}

int recordingPrint(const char* format, ...)
{
    // After failRecordingPrintAfter(2), calls 0 and 1 print and every later call returns -1; with
    // -1 the counter never advances.
    if (failFromCall >= 0 && recordingCalls++ >= failFromCall)
        return -1;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf only measures the length and consumes a copy, because a va_list can be
    // used once.
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        QByteArray piece(length + 1, '\0');
        vsnprintf(piece.data(), size_t(length) + 1, format, args);
        // Drops the terminator that vsnprintf needed room for.
        piece.chop(1);
        printedText().append(piece);
    }
    va_end(args);
    return length;
}
