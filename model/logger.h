#pragma once

#include <QObject>
#include <QString>

// Routes every message of the run: all of them to standard output, warnings and worse also to the log file
// "qv_synchronizer.log" in the current directory, which each start truncates.
class Logger : public QObject
{
    Q_OBJECT

public:
    explicit Logger(const QString& version, QObject* parent = nullptr);
    ~Logger() override;

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // The time stamp of a log line: the local wall-clock time written as if it were UTC.
    static QString timeStamp();
    static QString levelTag(QtMsgType type);
};
