#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// Writes device animal files byte by byte, independently of the product's code: its own big-endian writer,
// the header fields at their revision-4 offsets and the measurement slots at headerLength + slotSize * slot.
// The revision byte is written as given, so a file of revision 2 still carries bytes in the fields of
// revisions 3 and 4 and a reader must ignore them.
class AnimalFileBuilder
{
public:
    struct Slot
    {
        uint16_t next = 0;
        uint16_t previous = 0;
        uint16_t temperature = 0;
        uint32_t timestamp = 0;
        uint8_t rating = 0;
        uint8_t appearance = 0;
        uint8_t faeces = 0;
        uint8_t feed = 0;
        uint8_t respiratory = 0;
        int32_t weight = 0;
    };

    static const int fileSize = 16384;
    static const uint16_t noLink = 0xFFFF;

    explicit AnimalFileBuilder(uint8_t revision = 4, uint16_t headerLength = 64);

    AnimalFileBuilder& gender(uint8_t value) { return u8(3, value); }
    AnimalFileBuilder& rfid(uint64_t value) { return be64(4, value); }
    AnimalFileBuilder& location(uint8_t value) { return u8(12, value); }
    AnimalFileBuilder& dateOfBirth(uint32_t value) { return be32(13, value); }
    AnimalFileBuilder& group(uint32_t value) { return be32(17, value); }
    AnimalFileBuilder& visualId(uint32_t value) { return be32(21, value); }
    AnimalFileBuilder& animalType(uint8_t value) { return u8(25, value); }
    AnimalFileBuilder& birthType(uint8_t value) { return u8(26, value); }
    AnimalFileBuilder& flags(uint8_t value) { return u8(27, value); }
    AnimalFileBuilder& naisId(uint64_t value) { return be64(28, value); }
    AnimalFileBuilder& timestampAlarm(uint32_t value) { return be32(36, value); }
    AnimalFileBuilder& timestampWatch(uint32_t value) { return be32(40, value); }
    AnimalFileBuilder& dateOfLastCalving(uint32_t value) { return be32(44, value); }
    AnimalFileBuilder& lactationNumber(uint8_t value) { return u8(48, value); }
    AnimalFileBuilder& naisIdMother(uint64_t value) { return be64(49, value); }
    AnimalFileBuilder& calvingEase(uint8_t value) { return u8(57, value); }
    AnimalFileBuilder& destinationOfCalf(uint8_t value) { return u8(58, value); }
    AnimalFileBuilder& breed(uint16_t value) { return be16(59, value); }
    AnimalFileBuilder& reasonOfLeaving(uint8_t value) { return u8(61, value); }
    // Every header field set to a distinct non-zero value (the values of fullHeaderValue).
    AnimalFileBuilder& allHeaderFields();

    // Raw bytes anywhere in the file.
    AnimalFileBuilder& u8(int offset, uint8_t value);
    AnimalFileBuilder& be16(int offset, uint16_t value);
    AnimalFileBuilder& be32(int offset, uint32_t value);
    AnimalFileBuilder& be64(int offset, uint64_t value);

    // One slot in the layout of the builder's revision (16 bytes in revision 0, else 28).
    AnimalFileBuilder& slot(int index, const Slot& slot);
    // Records in the order this system writes them: slot i holds the i-th of the given timestamps (oldest
    // first), linked 0 <-> 1 <-> ... <-> n-1.
    AnimalFileBuilder& orderedChain(const std::vector<uint32_t>& timestamps);
    // Cuts the file to the given length (or pads it with zeros).
    AnimalFileBuilder& resize(int length);

    int slotSize() const { return slotBytes; }
    int slotOffset(int index) const { return headerBytes + slotBytes * index; }
    const QByteArray& bytes() const { return file; }
    QByteArray prefix(int length) const { return file.left(length); }

    // Writes the file as <directory>/<id>.bin.
    bool writeTo(const QString& directory, uint32_t animalId) const;

    static Slot measurement(uint32_t timestamp, uint16_t next, uint16_t previous);
    // Reads a slot of the 28-byte layout from any byte array (the test's own big-endian reader).
    static Slot readSlot(const QByteArray& bytes, int offset);
    static uint16_t readBE16(const QByteArray& bytes, int offset);
    static uint32_t readBE32(const QByteArray& bytes, int offset);
    static uint64_t readBE64(const QByteArray& bytes, int offset);

private:
    QByteArray file;
    int headerBytes;
    int slotBytes;
    uint8_t revision;
};
