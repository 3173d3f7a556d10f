#pragma once

// A fresh working directory with its animals folder for the device store, and the transport settings the store
// starts with (base64 over LZO1X-1), so that every test of the store begins from the same empty herd whatever an
// earlier test changed. Header-only, so that only the tests that use it link the device library.

#include "device/filelayer.h"
#include "device/transportencoding.h"

#include <QDir>
#include <QTemporaryDir>

class AnimalStoreDirectory
{
public:
    AnimalStoreDirectory()
    {
        if (!directory.isValid())
            return;
        workDirectory = directory.path();
        animalsDirectory = directory.path() + QStringLiteral("/animals");
        animalsFolderMade = QDir().mkpath(animalsDirectory);
        setEncodingType(ENCODING_BASE64);
        setCompressionType(COMPRESSION_LZO1X_1);
    }

    AnimalStoreDirectory(const AnimalStoreDirectory&) = delete;
    AnimalStoreDirectory& operator=(const AnimalStoreDirectory&) = delete;

    bool isValid() const { return directory.isValid() && animalsFolderMade; }
    QString path() const { return directory.path(); }

private:
    QTemporaryDir directory;
    bool animalsFolderMade = false;
};
