#pragma once

#include <QByteArray>
#include <QString>

// Whole files in and out, for tests that prepare inputs and read back what a run left.

// The whole content of the file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Replaces the file by the content; false when it could not be written whole.
bool writeFile(const QString& path, const QByteArray& content);
