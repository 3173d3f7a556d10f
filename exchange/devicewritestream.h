#pragma once

#include "model/runinterruption.h"

#include <QIODevice>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// A RapidJSON output stream over a QIODevice, passing the text on in blocks of a fixed size. Unlike RapidJSON's
// file stream it keeps track of failed and short writes: once one block could not be written completely, ok()
// stays false and nothing further is written.
class DeviceWriteStream
{
public:
    typedef char Ch;

    DeviceWriteStream(QIODevice& device, std::size_t blockSize) : device(device), buffer(blockSize) { }

    void Put(Ch c)
    {
        buffer[used++] = c;
        if (used == buffer.size())
            Flush();
    }

    // count copies of c, as the pretty writer indents: a block fill instead of one Put per character.
    void PutN(Ch c, std::size_t count)
    {
        while (count > 0) {
            const std::size_t piece = std::min(count, buffer.size() - used);
            std::memset(buffer.data() + used, c, piece);
            used += piece;
            count -= piece;
            if (used == buffer.size())
                Flush();
        }
    }

    void Flush()
    {
        // A run that is asked to end stops between blocks; the save file then leaves no partial export behind.
        RunInterruption::checkPoint();
        if (!failed && used > 0)
            failed = !writeCompletely(buffer.data(), used);
        used = 0;
    }

    bool ok() const { return !failed; }

    // Short writes are retried; a full disk ends in a write that fails.
    bool writeCompletely(const char* data, std::size_t length)
    {
        std::size_t written = 0;
        while (written < length) {
            const qint64 count = device.write(data + written, static_cast<qint64>(length - written));
            if (count <= 0)
                return false;
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

    // Unused by the writers, but part of RapidJSON's stream concept.
    Ch Peek() const { return 0; }
    Ch Take() { return 0; }
    std::size_t Tell() const { return 0; }
    Ch* PutBegin() { return nullptr; }
    std::size_t PutEnd(Ch*) { return 0; }

private:
    QIODevice& device;
    std::vector<char> buffer;
    std::size_t used = 0;
    bool failed = false;
};

// Found by argument-dependent lookup where RapidJSON's writers call PutN(stream, c, n), in place of its generic
// loop over Put.
inline void PutN(DeviceWriteStream& stream, DeviceWriteStream::Ch c, std::size_t count)
{
    stream.PutN(c, count);
}
