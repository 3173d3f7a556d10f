#include "helperprocess.h"

#include <QElapsedTimer>

QByteArray HelperProcess::start(QProcess& process, const QStringList& arguments, int timeoutMs, QString* error)
{
    process.start(QStringLiteral("python3"), arguments);
    if (!process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("python3 did not start: ") + process.errorString();
        return QByteArray();
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    // Output accumulates across reads because the ready line can arrive split over several chunks,
    // and only a line ended by a newline counts.
    while (timer.elapsed() < timeoutMs) {
        out += process.readAllStandardOutput();
        const int ready = out.indexOf("READY ");
        const int end = ready < 0 ? -1 : out.indexOf('\n', ready);
        if (end > 0)
            return out.mid(ready, end - ready).trimmed();
        if (process.state() != QProcess::Running)
            break;
        process.waitForReadyRead(100);
    }
    *error = QStringLiteral("not ready: ") + QString::fromUtf8(out);
    process.kill();
    process.waitForFinished(5000);
    return QByteArray();
}

bool HelperProcess::stop(QProcess& process, int timeoutMs, QString* error)
{
    // A helper that has already ended counts as stopped well only if it exited normally with code
    // 0.
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        *error = QStringLiteral("did not end after SIGTERM");
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
