#pragma once

// The fuzz targets that let a record store its file point the device store at one temporary working directory
// for the life of the process, so that no run writes into a real animals folder.

#include "device/filelayer.h"

#include <QDir>
#include <QTemporaryDir>

inline void useTemporaryAnimalStore()
{
    static QTemporaryDir workArea;
    workDirectory = workArea.path();
    animalsDirectory = workArea.path() + QStringLiteral("/animals");
    QDir().mkpath(animalsDirectory);
}
