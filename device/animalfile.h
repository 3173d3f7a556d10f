#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Size of every animal file and of the work buffers that hold one.
#ifndef MAX_SIZE_ALLOCATION
#define MAX_SIZE_ALLOCATION 16384
#endif
// Header length of every file this program writes; slot 0 begins here.
#ifndef ACTUAL_HEADER_OFFSET
#define ACTUAL_HEADER_OFFSET 64
#endif

// One device animal's master data, copied by value. Producers zero the whole structure before filling it.
struct animalHeader_t
{
    uint8_t gender;
    uint64_t rfidID;
    uint32_t location;    // the file keeps only the low 8 bits
    uint32_t dateOfBirth; // device seconds
    uint32_t group;
    uint32_t visualId;
    uint8_t animalType;
    uint8_t birthType;
    uint8_t flags; // bit 0 isControl ... bit 7 isDry
    uint64_t naisId;
    uint32_t timestampAlarm;
    uint32_t timestampWatch;
    uint32_t dateOfLastCalving;
    uint8_t lactationNumber;
    uint64_t naisIdMother;
    uint8_t calvingEase;
    uint8_t destinationOfCalf;
    uint16_t breed;
    uint8_t reasonOfLeaving;
};

// One measurement, copied by value. The link, slot and write-mark fields belong to the store.
struct dataset_t
{
    uint16_t temperature; // 1/100 degree Celsius, 0 = none
    uint32_t timestamp;   // device seconds
    uint8_t appearanceAssessment;
    uint8_t feedAssessment;
    uint8_t respiratoryAssessment;
    uint8_t faecesAssessment;
    uint8_t ratingTemperature;
    int32_t bodyWeight; // grams, 0 = none
    uint16_t next;
    uint16_t previous;
    uint16_t actualPosition;
    bool mustBeWritten;
};

// The byte format of an animal file and of its transport text: a header of its own length, then measurement
// slots linked into a chain, all big-endian. Pure functions over the caller's buffers, so that the record, the
// tests and the fuzzers call the same code; nothing here touches the file store.
class AnimalFile
{
public:
    AnimalFile() = delete;

    static const uint16_t slotCount = 582;
    static const uint16_t slotBytes = 28;
    static const uint16_t slotBytesRevision0 = 16;
    static constexpr uint8_t currentRevision = 4;
    // Longest transport text accepted from the device.
    static const int maxTextLength = 65536;
    // Decoding and decompression buffers of the reader.
    static const int decodeBufferSize = 16387;
    // A link that ends the chain.
    static const uint16_t noLink = 0xFFFF;

    // Results of parseHeader.
    enum HeaderResult { HeaderRead = 0, HeaderTooShort = -1, HeaderLengthTooLarge = -2, HeaderLengthTooSmall = -3 };

    // Reads the header fields by revision from data[0..length). HeaderTooShort for 3 bytes or fewer,
    // HeaderLengthTooLarge when the stored header length exceeds the data, HeaderLengthTooSmall when it ends
    // before the fields of the header's own revision (they would overlap the measurement slots).
    static int parseHeader(const uint8_t* data, int length, animalHeader_t* header, uint8_t* revision,
                           uint16_t* headerLength);
    // The header length that holds every field of the revision (a revision above 4 reads as 4): 17 for
    // revision 0, 28, 36, 49, and 62 for revision 4.
    static uint16_t headerFieldsEnd(uint8_t revision);
    // Writes the 64-byte header of the revision; nothing when the capacity is smaller.
    static void encodeHeader(const animalHeader_t& header, uint8_t revision, uint8_t* out, size_t capacity);

    // One slot at the offset of the area; an all-zero record when the slot does not fit into the area.
    static dataset_t extractDataset(const uint8_t* area, uint16_t areaLength, unsigned int offset, uint16_t slotSize);
    // Writes one 28-byte slot; nothing when the capacity is smaller.
    static void encodeDataset(const dataset_t& dataset, uint8_t* out, size_t capacity);
    // A slot is in use when either of its links is not 0.
    static bool slotInUse(const uint8_t* slot);

    // Walks the measurement chain of a dataset area; appends owning pointers in time order. Returns the count.
    static int parseChain(const uint8_t* area, uint32_t length, uint16_t slotSize, std::vector<dataset_t*>& out,
                          bool debug = false);

    // Size of the part of an animal file that travels to the device: header plus the leading slots in use.
    static int usedPrefixLength(const uint8_t* file, size_t length);
    // Turns device transport text into file bytes (decoding, then decompression) in the modes set for the
    // transport. Byte count, or negative.
    static int decodeTransportText(const char* text, int length, uint8_t* out, int capacity, bool debug = false);

    static dataset_t emptyDataset();
};
