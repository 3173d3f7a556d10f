#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

// Collects, while it lives, the warnings logged on the given categories, in the order they were logged; every
// message still reaches the handler that was installed before.
class WarningCapture
{
public:
    explicit WarningCapture(const QList<QByteArray>& categories);
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QList<QByteArray> categories;
    WarningCapture* outer = nullptr;
    QtMessageHandler previous = nullptr;
};
