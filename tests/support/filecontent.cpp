#include "filecontent.h"

#include <QFile>

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Flushed here, so that a full disk shows as a failure and not in the destructor.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}
