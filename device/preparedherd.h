#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The device's store as the write-back sends it: every file of the working directory turned into its transport
// text and checked before anything goes to the device, then sent exactly as it is here. The texts hold the
// files in the transport modes named here; the animals stand in the order of sending (by visual ID).
struct PreparedHerd
{
    struct Animal
    {
        quint32 animalId = 0;
        quint32 visualId = 0;
        QByteArray transportText;
    };

    int encodingType = 0;
    int compressionType = 0;
    std::vector<Animal> animals;
    QByteArray calfTableText;
};
