#include "model/logger.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The handler stays installed until the process ends, so what it writes through must outlive every static
// destructor: these objects are made once and never destroyed.
QFile& logFile()
{
    static QFile* const file = new QFile;
    return *file;
}

QTextStream& logStream()
{
    static QTextStream* const stream = new QTextStream(&logFile());
    return *stream;
}

const char* const newline = "\n";

bool goesToLogFile(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

void switchConsoleToUtf8()
{
#ifdef Q_OS_WIN
    SetConsoleOutputCP(65001);
#endif
    // POSIX terminals take the bytes as they come; the program writes UTF-8.
}

} // namespace

Logger::Logger(const QString& version, QObject* parent) : QObject(parent)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    logFile().setFileName(QStringLiteral("qv_synchronizer.log"));
    if (logFile().open(QIODevice::WriteOnly | QIODevice::Text)) {
        // One encoding for the whole file: the stream was made before the locale codec was switched.
        logStream().setCodec("UTF-8");
        qInstallMessageHandler(Logger::messageHandler);
        QTextStream firstLine(&logFile());
        firstLine.setCodec("UTF-8");
        firstLine << timeStamp() << "|INFO|Version: " << version << "\n";
        firstLine.flush();
    }
    switchConsoleToUtf8();
}

Logger::~Logger()
{
    if (logFile().isOpen()) {
        logStream().flush();
        logFile().close();
    }
}

QString Logger::timeStamp()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTimeSpec(Qt::UTC);
    return now.toString(Qt::ISODate);
}

QString Logger::levelTag(QtMsgType type)
{
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        return QString();
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("|DEBUG|");
    case QtInfoMsg:
        return QStringLiteral("|INFO|");
    case QtWarningMsg:
        return QStringLiteral("|WARNING|");
    case QtCriticalMsg:
        return QStringLiteral("|CRITICAL|");
    case QtFatalMsg:
        return QStringLiteral("|FATAL|");
    }
    return QString();
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString file = context.file ? QString::fromUtf8(context.file) : QString();
    const QString function = context.function ? QString::fromUtf8(context.function) : QString();

    std::fputs(message.toLocal8Bit().constData(), stdout);
    std::fputs(newline, stdout);
    std::fflush(stdout);

    if (!goesToLogFile(type) || !logFile().isOpen())
        return;
    logStream() << timeStamp() << levelTag(type) << message << " (" << file << ":" << context.line << ", " << function
                << ")"
                << "\n";
    logStream().flush();
}
