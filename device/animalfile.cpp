/*
 * Converts between the byte layout of an animal file and the animalHeader_t and dataset_t
 * structures, and turns device transport text into those bytes. A header starts with a revision
 * byte and a big-endian 16-bit header length. Each revision adds fields at fixed offsets, and
 * parseHeader and encodeHeader touch only the fields that revision holds. Slots of 16 or 28 bytes
 * follow the header, linked by next and previous slot numbers. parseChain starts at slot 0,
 * follows both links with a visited table and returns heap records oldest first.
 */
#include "device/animalfile.h"

#include "device/bigendian.h"
#include "device/deviceprint.h"
#include "device/transportencoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Header field offsets of revision 4; each revision adds the fields up to the next boundary.
enum HeaderOffset {
    offRevision = 0,
    offHeaderLength = 1,
    offGender = 3,
    offRfid = 4,
    offLocation = 12,
    offDateOfBirth = 13,
    offGroup = 17,
    offVisualId = 21,
    offAnimalType = 25,
    offBirthType = 26,
    offFlags = 27,
    offNaisId = 28,
    offTimestampAlarm = 36,
    offTimestampWatch = 40,
    offDateOfLastCalving = 44,
    offLactationNumber = 48,
    offNaisIdMother = 49,
    offCalvingEase = 57,
    offDestinationOfCalf = 58,
    offBreed = 59,
    offReasonOfLeaving = 61
};

// Slot field offsets; a revision-0 slot ends before the rating class and the weight.
enum SlotOffset {
    slotNext = 0,
    slotPrevious = 2,
    slotTemperature = 4,
    slotTimestamp = 6,
    slotRating = 10,
    slotAppearance = 11,
    slotFaeces = 12,
    slotFeed = 13,
    slotRespiratory = 15,
    slotBodyWeight = 16
};

// A slot whose next and previous links are both 0 counts as free, and takeSlot treats it as the
// end of the data.
bool linksInUse(const dataset_t& dataset)
{
    return dataset.next != 0 || dataset.previous != 0;
}

// A walk step may only go to a slot of the file that it has not taken yet.
bool linkUsable(uint16_t slot, const bool* visited)
{
    // The visited table keeps a link cycle such as 3 to 5 to 3 from looping forever. Slot numbers
    // of 582 and above are rejected before they can index it.
    return slot < AnimalFile::slotCount && !visited[slot];
}

bool takeSlot(const uint8_t* area, uint32_t length, uint16_t slot, uint16_t slotSize, dataset_t* out)
{
    const uint32_t offset = uint32_t(slot) * slotSize;
    // Example: slot 10 of 28 bytes needs bytes 280 to 307, so a 300-byte area fails here.
    if (offset + slotSize > length) {
        debugPrintf("offset+lenDataset(%u+%u) exeeds maxArrayLen(%u)\n", offset, unsigned(slotSize), length);
        return false;
    }
    *out =
        AnimalFile::extractDataset(area, static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF)), offset, slotSize);
    // The length passed to extractDataset is clamped to 0xFFFF, but the check above has already
    // placed the slot inside the area. A slot that fits but has both links 0 still yields false.
    return linksInUse(*out);
}

} // namespace

uint16_t AnimalFile::headerFieldsEnd(uint8_t revision)
{
    // Indexed by revision, each entry is the end of the last field that revision defines. For
    // example, revision 2 ends at offTimestampAlarm, 36.
    static const uint16_t ends[currentRevision + 1] = {offGroup, offNaisId, offTimestampAlarm, offNaisIdMother,
                                                       offReasonOfLeaving + 1};
    // Revisions above currentRevision use the revision-4 end, so a header of an unknown newer
    // revision must still hold at least 62 bytes.
    return ends[std::min<uint8_t>(revision, currentRevision)];
}

int AnimalFile::parseHeader(const uint8_t* data, int length, animalHeader_t* out, uint8_t* revision,
                            uint16_t* storedHeaderLength)
{
    // The revision byte and the 2-byte length take the first 3 bytes, so a shorter or equal buffer
    // holds no field at all.
    if (data == nullptr || length <= 3)
        return HeaderTooShort;
    *revision = data[offRevision];
    *storedHeaderLength = readBE16(data + offHeaderLength);
    // Example: a stored length of 64 with only 40 bytes of data fails here.
    if (*storedHeaderLength > length)
        return HeaderLengthTooLarge;
    // Example: revision 3 with stored length 40 fails, because its fields end at 49. Revision 3
    // with length 49 passes.
    if (*storedHeaderLength < headerFieldsEnd(*revision))
        return HeaderLengthTooSmall;

    // Fields of a revision beyond the data read as zero; nothing is read past the data.
    uint8_t h[ACTUAL_HEADER_OFFSET];
    memset(h, 0, sizeof h);
    // Copying into a zeroed 64-byte buffer lets every field be read at its fixed offset even when
    // fewer bytes were handed in. The checks above keep each field this revision reads inside the
    // stored header length.
    memcpy(h, data, std::min<size_t>(size_t(length), sizeof h));

    memset(out, 0, sizeof *out);
    // Only the reading is capped, and the caller still gets the stored revision. For example,
    // revision 7 is read like revision 4 but reported as 7.
    const uint8_t rev = std::min<uint8_t>(*revision, currentRevision);
    out->gender = h[offGender];
    out->rfidID = readBE64(h + offRfid);
    out->location = h[offLocation];
    out->dateOfBirth = readBE32(h + offDateOfBirth);
    if (rev >= 1) {
        out->group = readBE32(h + offGroup);
        out->visualId = readBE32(h + offVisualId);
        out->animalType = h[offAnimalType];
        out->birthType = h[offBirthType];
        out->flags = h[offFlags];
    }
    if (rev >= 2)
        out->naisId = readBE64(h + offNaisId);
    if (rev >= 3) {
        out->timestampAlarm = readBE32(h + offTimestampAlarm);
        out->timestampWatch = readBE32(h + offTimestampWatch);
        out->dateOfLastCalving = readBE32(h + offDateOfLastCalving);
        out->lactationNumber = h[offLactationNumber];
    }
    if (rev >= 4) {
        out->naisIdMother = readBE64(h + offNaisIdMother);
        out->calvingEase = h[offCalvingEase];
        out->destinationOfCalf = h[offDestinationOfCalf];
        out->breed = readBE16(h + offBreed);
        out->reasonOfLeaving = h[offReasonOfLeaving];
    }
    return HeaderRead;
}

void AnimalFile::encodeHeader(const animalHeader_t& in, uint8_t revision, uint8_t* out, size_t capacity)
{
    if (out == nullptr || capacity < ACTUAL_HEADER_OFFSET)
        return;
    // Zeroing first leaves the fields of later revisions, and the bytes beyond the last field, at
    // 0.
    memset(out, 0, ACTUAL_HEADER_OFFSET);
    // The stored length is 64 whatever the revision, so even a revision-0 header written here
    // takes 64 bytes instead of the 17 it needs.
    out[offRevision] = revision;
    writeBE16(ACTUAL_HEADER_OFFSET, out + offHeaderLength);
    out[offGender] = in.gender;
    writeBE64(in.rfidID, out + offRfid);
    out[offLocation] = static_cast<uint8_t>(in.location & 0xFF);
    writeBE32(in.dateOfBirth, out + offDateOfBirth);
    if (revision >= 1) {
        writeBE32(in.group, out + offGroup);
        writeBE32(in.visualId, out + offVisualId);
        out[offAnimalType] = in.animalType;
        out[offBirthType] = in.birthType;
        out[offFlags] = in.flags;
    }
    if (revision >= 2)
        writeBE64(in.naisId, out + offNaisId);
    if (revision >= 3) {
        writeBE32(in.timestampAlarm, out + offTimestampAlarm);
        writeBE32(in.timestampWatch, out + offTimestampWatch);
        writeBE32(in.dateOfLastCalving, out + offDateOfLastCalving);
        out[offLactationNumber] = in.lactationNumber;
    }
    if (revision >= 4) {
        writeBE64(in.naisIdMother, out + offNaisIdMother);
        out[offCalvingEase] = in.calvingEase;
        out[offDestinationOfCalf] = in.destinationOfCalf;
        writeBE16(in.breed, out + offBreed);
        out[offReasonOfLeaving] = in.reasonOfLeaving;
    }
}

dataset_t AnimalFile::extractDataset(const uint8_t* area, uint16_t areaLength, unsigned int offset, uint16_t slotSize)
{
    dataset_t d = emptyDataset();
    // A slot smaller than the 16-byte revision-0 layout, or one reaching past the area, gives an
    // all-zero record. The 64-bit sum keeps offset plus slotSize from wrapping.
    if (area == nullptr || slotSize < slotBytesRevision0 || uint64_t(offset) + slotSize > areaLength) {
        debugPrintf("offset+lenDataset(%u+%u) exeeds maxArrayLen(%u)\n", offset, unsigned(slotSize),
                    unsigned(areaLength));
        return d;
    }
    const uint8_t* slot = area + offset;
    // The slot number comes from the byte offset: offset 84 with 28-byte slots is slot 3.
    d.actualPosition = static_cast<uint16_t>(offset / slotSize);
    d.next = readBE16(slot + slotNext);
    d.previous = readBE16(slot + slotPrevious);
    d.temperature = readBE16(slot + slotTemperature);
    d.timestamp = readBE32(slot + slotTimestamp);
    d.appearanceAssessment = slot[slotAppearance];
    d.faecesAssessment = slot[slotFaeces];
    d.feedAssessment = slot[slotFeed];
    d.respiratoryAssessment = slot[slotRespiratory];
    // A 16-byte slot carries no rating or weight, so those stay 0. The record is marked so that
    // the next store writes it in the 28-byte layout.
    if (slotSize < slotBytes) {
        d.mustBeWritten = true;
        return d;
    }
    d.ratingTemperature = slot[slotRating];
    d.bodyWeight = readBEInt32(slot + slotBodyWeight);
    return d;
}

void AnimalFile::encodeDataset(const dataset_t& d, uint8_t* out, size_t capacity)
{
    if (out == nullptr || capacity < slotBytes)
        return;
    // Byte 14 and bytes 20 to 27, which no field uses, stay 0.
    memset(out, 0, slotBytes);
    writeBE16(d.next, out + slotNext);
    writeBE16(d.previous, out + slotPrevious);
    writeBE16(d.temperature, out + slotTemperature);
    writeBE32(d.timestamp, out + slotTimestamp);
    out[slotRating] = d.ratingTemperature;
    out[slotAppearance] = d.appearanceAssessment;
    out[slotFaeces] = d.faecesAssessment;
    out[slotFeed] = d.feedAssessment;
    out[slotRespiratory] = d.respiratoryAssessment;
    writeBEInt32(d.bodyWeight, out + slotBodyWeight);
}

int AnimalFile::parseChain(const uint8_t* area, uint32_t length, uint16_t slotSize, std::vector<dataset_t*>& out,
                           bool debug)
{
    if (area == nullptr || length == 0) {
        if (debug)
            debugPrintf("Empty dataset array passed");
        return 0;
    }
    // Any slot size other than the two known layouts returns 0 with nothing appended.
    if (slotSize != slotBytes && slotSize != slotBytesRevision0)
        return 0;
    bool visited[slotCount] = {};
    dataset_t anchor;
    // Slot 0 anchors every chain. When it lies outside the area or has both links 0, the file has
    // no measurements.
    if (!takeSlot(area, length, 0, slotSize, &anchor))
        return 0;
    visited[0] = true;
    // Older records are collected newest first and inserted reversed below, so out ends in time
    // order.
    std::vector<dataset_t*> older;
    out.reserve(out.size() + slotCount);
    older.reserve(slotCount);

    // Backward from the anchor: a link to 0 or 0xFFFF ends the walk, as does a link the file cannot hold.
    for (uint16_t p = anchor.previous; p != 0 && p != noLink && linkUsable(p, visited);) {
        visited[p] = true;
        dataset_t record;
        // The walk stops at a slot past the area or one with both links 0, and the records already
        // collected are kept.
        if (!takeSlot(area, length, p, slotSize, &record))
            break;
        // Each record is a separate heap copy that the caller owns through out. An allocation
        // failure ends the walk and keeps what was found.
        dataset_t* copy = new (std::nothrow) dataset_t(record);
        if (copy == nullptr) {
            puts("Could not allocate dataset_t.");
            break;
        }
        older.push_back(copy);
        p = record.previous;
    }
    // This count is taken before the backward records are inserted, so the return value includes
    // them as well as the forward ones.
    const size_t before = out.size();
    out.insert(out.end(), older.rbegin(), older.rend());

    // Forward from the anchor itself.
    dataset_t record = anchor;
    // A record whose next link is 0 ends the walk without being appended, while one whose next is
    // 0xFFFF is appended and then ends it. Example: slot 0 (previous 3, next 5), slot 3 (previous
    // 0xFFFF) and slot 5 (next 0xFFFF) give out = slot 3, slot 0, slot 5 and return 3.
    while (record.next != 0) {
        dataset_t* copy = new (std::nothrow) dataset_t(record);
        if (copy == nullptr) {
            puts("Could not allocate dataset_t.");
            break;
        }
        out.push_back(copy);
        const uint16_t n = record.next;
        if (n == noLink || !linkUsable(n, visited))
            break;
        visited[n] = true;
        if (!takeSlot(area, length, n, slotSize, &record))
            break;
    }
    return int(out.size() - before);
}

int AnimalFile::usedPrefixLength(const uint8_t* file, size_t length)
{
    if (file == nullptr || length < 3)
        return 0;
    // Counting starts at the stored header length, not at 64, and steps by 28 bytes whatever the
    // revision.
    const uint16_t stored = readBE16(file + offHeaderLength);
    // A stored header length beyond the buffer leaves nothing to send, so 0 is returned.
    if (stored > length)
        return 0;
    size_t size = stored;
    // Counting stops at the first free slot or at the end of the buffer. Example: a 64-byte header
    // with slots 0 to 2 in use and slot 3 free gives 64 + 3 × 28 = 148.
    for (int slot = 0; slot < slotCount; ++slot) {
        if (size + slotBytes > length)
            break;
        const uint8_t* s = file + size;
        if (!slotInUse(s))
            break;
        size += slotBytes;
    }
    return int(size);
}

int AnimalFile::decodeTransportText(const char* text, int length, uint8_t* out, int capacity, bool debug)
{
    // An empty text is accepted: with ENCODING_NONE it copies nothing and returns 0.
    if (text == nullptr || out == nullptr || length < 0 || capacity <= 0)
        return -1;
    if (length > maxTextLength) {
        debugPrintf("ERR: strlen too large\n");
        return -1;
    }
    if (getEncodingType() == ENCODING_NONE) {
        // The text itself is the file.
        if (length > capacity)
            return -1;
        memcpy(out, text, size_t(length));
        return length;
    }
    const std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[decodeBufferSize]);
    if (!decoded) {
        debugPrintf("allocation of buffer for decoding failed!\n");
        return -1;
    }
    memset(decoded.get(), 0, decodeBufferSize);
    // The decoded bytes are still compressed. A decodeData result of 0 leaves the result at -1.
    const uint32_t decodedLength = decodeData(text, uint32_t(length), decoded.get(), decodeBufferSize);
    int result = -1;
    if (decodedLength > 0) {
        uint32_t expanded = 0;
        const int rc = u2DeCompress(decoded.get(), decodedLength, out, &expanded, uint32_t(capacity));
        // Success needs both a zero return code and an expanded size within the caller's capacity.
        if (rc == 0 && expanded <= uint32_t(capacity))
            result = int(expanded);
        else
            debugPrintf("...%s u2DeCompress failed with: %i\n", "AnimalHeader", rc);
    }
    if (debug)
        debugPrintf("   maxSize is: %i ; bufDecodedLength: %u\n", length, decodedLength);
    return result;
}

bool AnimalFile::slotInUse(const uint8_t* slot)
{
    return readBE16(slot + slotNext) != 0 || readBE16(slot + slotPrevious) != 0;
}

dataset_t AnimalFile::emptyDataset()
{
    dataset_t dataset;
    // memset clears padding as well as every field, so the links are 0 and mustBeWritten is false.
    memset(&dataset, 0, sizeof dataset);
    return dataset;
}
