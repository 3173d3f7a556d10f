/*
 * Builds an animal file image of fileSize bytes in memory for tests. The constructor stamps the
 * revision byte and the big-endian header length, and the field setters and slot writers put bytes
 * at fixed offsets through u8. writeTo then saves the result. The static readers decode big-endian
 * values and the 28-byte slot layout from any bytes, so a test can check what was written on its
 * own terms.
 */
#include "support/animalfilebuilder.h"

#include <QFile>

// The slot size follows the revision: 16 bytes for revision 0 and 28 for every other value.
AnimalFileBuilder::AnimalFileBuilder(uint8_t revisionByte, uint16_t headerLength)
    : file(fileSize, '\0'),
      headerBytes(headerLength),
      slotBytes(revisionByte == 0 ? 16 : 28),
      revision(revisionByte)
{
    u8(0, revisionByte);
    be16(1, headerLength);
}

AnimalFileBuilder& AnimalFileBuilder::allHeaderFields()
{
    return gender(1)
        .rfid(0x0102030405060708ULL)
        .location(0x2C)
        .dateOfBirth(0x11121314)
        .group(0x21222324)
        .visualId(0x31323334)
        .animalType(0x41)
        .birthType(0x42)
        .flags(0xA5)
        .naisId(276000123456789ULL)
        .timestampAlarm(0x51525354)
        .timestampWatch(0x61626364)
        .dateOfLastCalving(0x71727374)
        .lactationNumber(0x48)
        .naisIdMother(276000987654321ULL)
        .calvingEase(0x57)
        .destinationOfCalf(0x58)
        .breed(0x5960)
        .reasonOfLeaving(0x61);
}

AnimalFileBuilder& AnimalFileBuilder::u8(int offset, uint8_t value)
{
    // Every multi-byte writer ends here, so bytes falling outside the current file are dropped one
    // by one; a be32 at fileSize - 2 writes only its first two bytes.
    if (offset >= 0 && offset < file.size())
        file[offset] = char(value);
    return *this;
}

AnimalFileBuilder& AnimalFileBuilder::be16(int offset, uint16_t value)
{
    // The high byte comes first: 0x5960 becomes 0x59 at offset and 0x60 after it.
    u8(offset, uint8_t(value >> 8));
    return u8(offset + 1, uint8_t(value));
}

AnimalFileBuilder& AnimalFileBuilder::be32(int offset, uint32_t value)
{
    be16(offset, uint16_t(value >> 16));
    return be16(offset + 2, uint16_t(value));
}

AnimalFileBuilder& AnimalFileBuilder::be64(int offset, uint64_t value)
{
    be32(offset, uint32_t(value >> 32));
    return be32(offset + 4, uint32_t(value));
}

AnimalFileBuilder& AnimalFileBuilder::slot(int index, const Slot& s)
{
    const int at = slotOffset(index);
    be16(at, s.next);
    be16(at + 2, s.previous);
    be16(at + 4, s.temperature);
    be32(at + 6, s.timestamp);
    u8(at + 11, s.appearance);
    u8(at + 12, s.faeces);
    u8(at + 13, s.feed);
    u8(at + 15, s.respiratory);
    // The rating at byte 10 and the weight at bytes 16 to 19 exist only in the 28-byte layout.
    if (slotBytes == 28) {
        u8(at + 10, s.rating);
        be32(at + 16, uint32_t(s.weight));
    }
    return *this;
}

AnimalFileBuilder& AnimalFileBuilder::orderedChain(const std::vector<uint32_t>& timestamps)
{
    const int n = int(timestamps.size());
    for (int i = 0; i < n; ++i) {
        // A link to slot 0 is written as 0.
        const uint16_t previous = i == 0 ? noLink : uint16_t(i - 1);
        const uint16_t next = i == n - 1 ? noLink : uint16_t(i + 1);
        slot(i, measurement(timestamps[size_t(i)], next, previous));
    }
    return *this;
}

AnimalFileBuilder& AnimalFileBuilder::resize(int length)
{
    // Shrinking drops the tail, and u8 then ignores later writes past the new end.
    file.resize(length);
    return *this;
}

bool AnimalFileBuilder::writeTo(const QString& directory, uint32_t animalId) const
{
    QFile out(directory + QStringLiteral("/%1.bin").arg(animalId));
    // Truncate replaces an earlier file with the same id; the result is true only when every byte
    // was written.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
}

AnimalFileBuilder::Slot AnimalFileBuilder::measurement(uint32_t timestamp, uint16_t next, uint16_t previous)
{
    Slot s;
    s.timestamp = timestamp;
    s.next = next;
    s.previous = previous;
    return s;
}

uint16_t AnimalFileBuilder::readBE16(const QByteArray& bytes, int offset)
{
    // Each char is cast to uint8_t before shifting, so a byte of 0x80 or more is not
    // sign-extended.
    return uint16_t((uint8_t(bytes.at(offset)) << 8) | uint8_t(bytes.at(offset + 1)));
}

uint32_t AnimalFileBuilder::readBE32(const QByteArray& bytes, int offset)
{
    return (uint32_t(readBE16(bytes, offset)) << 16) | readBE16(bytes, offset + 2);
}

uint64_t AnimalFileBuilder::readBE64(const QByteArray& bytes, int offset)
{
    return (uint64_t(readBE32(bytes, offset)) << 32) | readBE32(bytes, offset + 4);
}

AnimalFileBuilder::Slot AnimalFileBuilder::readSlot(const QByteArray& bytes, int offset)
{
    Slot s;
    s.next = readBE16(bytes, offset);
    s.previous = readBE16(bytes, offset + 2);
    s.temperature = readBE16(bytes, offset + 4);
    s.timestamp = readBE32(bytes, offset + 6);
    // Reads the 28-byte layout whatever revision the bytes came from.
    s.rating = uint8_t(bytes.at(offset + 10));
    s.appearance = uint8_t(bytes.at(offset + 11));
    s.faeces = uint8_t(bytes.at(offset + 12));
    s.feed = uint8_t(bytes.at(offset + 13));
    s.respiratory = uint8_t(bytes.at(offset + 15));
    s.weight = int32_t(readBE32(bytes, offset + 16));
    return s;
}
