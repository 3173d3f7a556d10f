/*
 * Keeps the herd in memory: a vector that owns one AnimalHeader per animal file, sorted by visual
 * ID, and a view of pointers into the same records that the filters narrow and the cursor walks.
 * restoreAnimals rebuilds the records from the files, while add and delete change the files and
 * the records together. Every change to the records ends in resetFilter, so the view never keeps a
 * pointer to a deleted record. The JSON printers write only the view, each animal as an import
 * object around its transport text.
 */
#include "device/animals.h"

#include "device/deviceprint.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "device/zeroedbuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// A listing entry with this id stands for no animal and is skipped by restoreAnimals.
const uint32_t emptyListingSlot = 0xFFFFFFFF;

uint32_t animalIdOf(const AnimalHeader* animal)
{
    return animal->getUINT32Value(AnimalHeader::internalId);
}

uint32_t visualIdOf(const AnimalHeader* animal)
{
    return animal->getUINT32Value(AnimalHeader::visualId);
}

// Sort order for restored records: visual ID first, internal id on ties. For example, visual 5
// with id 3 comes before visual 5 with id 7, and any visual 4 comes before both.
bool restoreOrder(const AnimalHeader* a, const AnimalHeader* b)
{
    const uint32_t va = visualIdOf(a);
    const uint32_t vb = visualIdOf(b);
    return va < vb || (va == vb && animalIdOf(a) < animalIdOf(b));
}

// Accepts every operator whose value lies between FilterAll and FilterNotEqual inclusive.
bool isKnownOperator(int op)
{
    return op >= FilterAll && op <= FilterNotEqual;
}

// FilterContains compares decimal texts: the field's text must contain the value's.
template <typename T> bool compareValues(int op, T field, T value, const char* fieldFormat)
{
    // Operators that pass the check but match no case fall to the default branch and compare as
    // not equal.
    switch (op) {
    case FilterAll:
        return true;
    case FilterContains: {
        // 24 characters hold any 64-bit unsigned decimal, which has at most 20 digits, plus the
        // terminator. Example: field 1234 with value 23 gives "1234" and "23", so the record is
        // kept.
        char fieldText[24];
        char valueText[24];
        snprintf(fieldText, sizeof fieldText, fieldFormat, field);
        snprintf(valueText, sizeof valueText, fieldFormat, value);
        return strstr(fieldText, valueText) != nullptr;
    }
    case FilterEqual:
        return field == value;
    case FilterGreater:
        return field > value;
    case FilterLess:
        return field < value;
    default:
        return field != value;
    }
}

bool compareUnsigned(int op, unsigned long long field, unsigned long long value)
{
    return compareValues<unsigned long long>(op, field, value, "%llu");
}

// 10^exponent for exponents that fit into 64 bits (at most 19).
uint64_t powerOfTen(int exponent)
{
    // 10^19 still fits below 2^64, but 10^20 does not; digitWindow keeps both exponents below 20
    // before it calls this.
    uint64_t result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

// (value / 10^firstDigit) mod 10^digitCount without overflow: any 64-bit number has at most 20 digits.
uint64_t digitWindow(uint64_t value, int firstDigit, int digitCount)
{
    // Example: value 123456 with firstDigit 2 and digitCount 3 gives 123456 / 100 = 1234, then
    // 1234 % 1000 = 234.
    if (firstDigit < 0)
        firstDigit = 0;
    if (digitCount <= 0)
        return 0;
    // Every digit at or beyond position 20 is zero, and powerOfTen(20) would overflow, so 0 is
    // returned first.
    if (firstDigit >= 20)
        return 0;
    const uint64_t shifted = value / powerOfTen(firstDigit);
    if (digitCount >= 20)
        return shifted;
    return shifted % powerOfTen(digitCount);
}

std::string digitWindowText(uint64_t value, int firstDigit, int digitCount)
{
    // The same window as digitWindow, but as text, so leading zeros inside the window stay.
    // Example: 120345 with firstDigit 1 and digitCount 3 is cut to "12034" and then kept as "034",
    // while digitWindow gives 34.
    std::string text = std::to_string(value);
    const size_t cut = firstDigit > 0 ? size_t(firstDigit) : 0;
    text = cut >= text.size() ? std::string() : text.substr(0, text.size() - cut);
    const size_t keep = digitCount > 0 ? size_t(digitCount) : 0;
    if (text.size() > keep)
        text = text.substr(text.size() - keep);
    return text;
}

} // namespace

// Delegates with debug output switched on.
Animals::Animals() : Animals(true)
{
}

Animals::Animals(bool debugFlag) : cursor(0), debug(debugFlag), highestId(0)
{
    AnimalsInit();
}

Animals::~Animals()
{
    if (debug)
        debugPrintf("______%s %p\n", "~Animals", static_cast<void*>(this));
    // The records are owned here and the view only borrows them, so deleting through animals frees
    // each record exactly once.
    deleteAllRecords();
}

void Animals::deleteAllRecords()
{
    // The view is cleared as well, because its pointers would dangle after the delete.
    for (AnimalHeader* animal : animals)
        delete animal;
    animals.clear();
    view.clear();
    cursor = 0;
}

void Animals::AnimalsInit()
{
    if (debug)
        debugPrintf("______%s %p\n", "AnimalsInit", static_cast<void*>(this));
    highestId = 0;
    // Room for the largest herd, so adding records up to the maximum needs no reallocation.
    animals.reserve(maxNumberOfAnimals);
    view.reserve(maxNumberOfAnimals);
    // Records are read only after the files are ready; otherwise the store starts empty.
    if (initAnimalFiles() == 0)
        restoreAnimals();
    else
        debugPrintf("%s Initializing animal files failed.\n", "AnimalsInit");
    cursor = 0;
}

int Animals::restoreAnimals()
{
    if (debug)
        debugPrintf("%s\n", "restoreAnimals");
    // Returns 1 before touching the records when there are no animal files.
    if (!animalFilesAvailable()) {
        debugPrintf("%s ERROR, no AnFile found - break and return.\n", "restoreAnimals");
        return 1;
    }
    const ZeroedBuffer buffer(MAX_SIZE_ALLOCATION);
    // On allocation failure it returns 0 and leaves the current records as they are.
    if (buffer.get() == nullptr) {
        debugPrintf("\nnew uint8_t[ MAX_SIZE_ALLOCATION ] failed!!\n");
        return 0;
    }
    uint32_t ids[maxNumberOfAnimals];
    memset(ids, 0, sizeof ids);
    const int listed = getAnimalsId(ids, maxNumberOfAnimals);
    // A negative listing result becomes a count of 0 here. Whether loading goes on depends on the
    // file-count checks below.
    uint16_t count = listed > 0 ? static_cast<uint16_t>(listed) : 0;
    if (debug)
        debugPrintf("\n nbAnimals including emptySlots:%u\n", unsigned(count));
    const uint16_t files = getNumberOfAnimalFiles();
    // At exactly the maximum, loading goes on with only a message. Above it, count is set to 0, so
    // the records are deleted and nothing is loaded. Only when there are fewer files than the
    // maximum does a failed listing return before the records are deleted.
    if (files == maxNumberOfAnimals) {
        debugPrintf("\n\nMAXIMUM NUMBER OF ANIMALS REACHED!!\n\n");
    } else if (files > maxNumberOfAnimals) {
        debugPrintf("\n\nERROR, nbAnimals will be set to ZERO!!\n\n");
        count = 0;
    } else if (listed < 0) {
        // The listing is not a count (a name that is not an animal number): nothing is loaded.
        debugPrintf("%s listing of animal files failed: %i\n", "restoreAnimals", listed);
        return 1;
    }

    deleteAllRecords();
    animals.reserve(maxNumberOfAnimals);
    highestId = 0;
    for (uint16_t i = 0; i < count && i < maxNumberOfAnimals; ++i) {
        if (ids[i] == emptyListingSlot)
            continue;
        // Cleared for each file, so bytes left by a longer earlier file cannot reach the next
        // header.
        memset(buffer.get(), 0, MAX_SIZE_ALLOCATION);
        // The file at listing position i is the file of ids[i]; reading it by id spares a listing per file.
        const int length = getContentOfFile(ids[i], buffer.get(), MAX_SIZE_ALLOCATION, 0);
        std::unique_ptr<AnimalHeader> animal;
        if (length > 0 && length <= MAX_SIZE_ALLOCATION)
            animal.reset(new (std::nothrow) AnimalHeader(buffer.chars(), length, ids[i], false, true, debug));
        // Ownership moves to the vector only for a header that was read; otherwise the unique_ptr
        // frees it.
        if (animal && animal->isHeaderRead()) {
            animals.push_back(animal.release());
            // highestId is rebuilt from the loaded ids only, so addAnimal's next id follows the
            // highest file that loaded.
            highestId = std::max(highestId, ids[i]);
            continue;
        }
        debugPrintf("header is NOT valid\n");
        animal.reset();
        debugPrintf("%s ", "restoreAnimals");
        // The first invalid header stops the load: animals already read stay, and later listing
        // entries are not read.
        finishAnimalFilesScan();
        break;
    }
    finishAnimalFilesScan();
    // Listing order is not visual order, so the records are sorted once and the view is rebuilt
    // from the sorted list.
    std::sort(animals.begin(), animals.end(), restoreOrder);
    resetFilter();
    return 0;
}

bool Animals::deleteAllAnimals()
{
    if (debug)
        debugPrintf("-------%s---------\n", "deleteAllAnimals");
    // When the files cannot be deleted, the records stay unchanged. Otherwise they are reloaded
    // from whatever files remain, and the reload's result is not checked.
    if (deleteAllAnimalFiles() < 0)
        return false;
    restoreAnimals();
    return true;
}

bool Animals::restoreBackup()
{
    if (debug)
        debugPrintf("-------%s---------\n", "restoreBackup");
    // Same pattern: the records are reloaded from the files only after the restore succeeded.
    if (restoreFilesFromBackup() < 0)
        return false;
    restoreAnimals();
    return true;
}

int Animals::addAnimal(animalHeader_t header)
{
    if (debug)
        debugPrintf("%s\n visualID %u", "addAnimal", header.visualId);
    // The result carries the new id as a positive int, so ids stop below 2^31.
    if (animals.size() >= size_t(maxNumberOfAnimals) || highestId >= uint32_t(INT_MAX))
        return AddResult::TableFull;
    // Zero counts as no ID, so a zero naisId or rfid never conflicts. The visual ID counts only
    // for a header with no naisId, rfid or mother naisId. The first conflicting animal in visual
    // order decides which result is returned.
    for (const AnimalHeader* animal : animals) {
        if (header.naisId != 0 && header.naisId == animal->getUINT64Value(AnimalHeader::naisId))
            return AddResult::DuplicateNaisId;
        if (header.naisId == 0 && header.rfidID == 0 && header.naisIdMother == 0
            && header.visualId == visualIdOf(animal))
            return AddResult::DuplicateVisualId;
        if (header.rfidID != 0 && header.rfidID == animal->getUINT64Value(AnimalHeader::rfid))
            return AddResult::DuplicateRfid;
    }
    // highestId falls only when restoreAnimals recomputes it, so deleting the animal with the
    // highest id does not free that id until the next restore.
    const uint32_t newId = highestId + 1;
    std::unique_ptr<AnimalHeader> animal(new (std::nothrow) AnimalHeader(header, newId, false, debug));
    if (!animal) {
        debugPrintf("%s - allocation failed\n", "addAnimal");
        return AddResult::FileNotStored;
    }
    // The constructor has already tried to store the file; a failed store frees the record and
    // leaves highestId unchanged, so the next add tries the same id again.
    if (animal->getLastStoreResult() != FileResult::Ok)
        return AddResult::FileNotStored;
    insertAnimalSortedByVisualId(animal.release());
    highestId = newId;
    resetFilter();
    return int(newId);
}

int Animals::addAnimalFromEncodedData(unsigned int animalId, const char* text, int length)
{
    if (debug)
        debugPrintf("%s\n animalID %u", "addAnimalFromEncodedData", animalId);
    if (animals.size() >= size_t(maxNumberOfAnimals))
        return LoadResult::TableFullOrInvalidText;
    // Only the id is checked for duplicates here; visual ID, naisId and rfid are taken from the
    // text as they are.
    for (const AnimalHeader* animal : animals) {
        if (animalIdOf(animal) == animalId)
            return LoadResult::IdTaken;
    }
    std::unique_ptr<AnimalHeader> animal(new (std::nothrow) AnimalHeader(text, length, animalId, true, false, debug));
    highestId = std::max<uint32_t>(highestId, animalId);
    if (!animal || !animal->isHeaderRead()) {
        resetFilter();
        return LoadResult::TableFullOrInvalidText;
    }
    // An animal whose file could not be written would lose its measurements as soon as a reader purges them,
    // and could not travel back to the device: the device's animal counts as not loaded.
    if (animal->getLastStoreResult() != FileResult::Ok) {
        resetFilter();
        return LoadResult::FileNotStored;
    }
    insertAnimalSortedByVisualId(animal.release());
    resetFilter();
    return LoadResult::Loaded;
}

bool Animals::deleteAnimal(unsigned int animalId)
{
    if (debug)
        debugPrintf("-------%s---------\n", "deleteAnimal");
    for (auto it = animals.begin(); it != animals.end(); ++it) {
        if (animalIdOf(*it) != animalId)
            continue;
        // The file goes first, so a record stays in memory as long as its file does.
        if (deleteAnimalFile(animalId) != FileResult::Ok)
            return false;
        delete *it;
        // The iterator is invalid after erase, which is why the loop returns at once.
        animals.erase(it);
        resetFilter();
        return true;
    }
    // With no record for the id, a file left with that id is still deleted, and its result is
    // returned.
    return deleteAnimalFile(animalId) == FileResult::Ok;
}

bool Animals::deleteAllDatasets()
{
    if (debug)
        debugPrintf("-------%s---------\n", "deleteAllDatasets");
    for (AnimalHeader* animal : animals)
        animal->deleteAllDatasets();
    // Always true; the results of the single deletions are not gathered.
    return true;
}

void Animals::purgeAllDatasetsInMemory()
{
    if (debug)
        debugPrintf("%s\n", "purgeAllDatasetsInMemory");
    for (AnimalHeader* animal : animals)
        animal->purgeDatasetsInMemory();
}

AnimalHeader* Animals::firstAnimal(bool* ok)
{
    *ok = false;
    // The cursor moves back to the first record even when the view is empty.
    cursor = 0;
    if (view.empty())
        return nullptr;
    *ok = true;
    return view.front();
}

AnimalHeader* Animals::currentAnimal(bool* ok)
{
    *ok = false;
    if (view.empty())
        return nullptr;
    // A cursor beyond the view is taken back to the first record.
    if (cursor >= view.size())
        cursor = 0;
    *ok = true;
    return view[cursor];
}

AnimalHeader* Animals::nextAnimal(bool* ok)
{
    *ok = false;
    // At the last record the cursor stays where it is and null is returned.
    if (cursor + 1 >= view.size())
        return nullptr;
    ++cursor;
    *ok = true;
    return view[cursor];
}

AnimalHeader* Animals::previousAnimal(bool* ok)
{
    *ok = false;
    // At the first record the cursor stays where it is.
    if (cursor == 0 || cursor > view.size())
        return nullptr;
    --cursor;
    *ok = true;
    return view[cursor];
}

int Animals::getNumberOfAnimals() const
{
    return int(animals.size());
}

int Animals::getNumberOfFilteredAnimals() const
{
    return int(view.size());
}

void Animals::resetFilter()
{
    // The view holds every record again, in visual order.
    view = animals;
    cursor = 0;
}

int Animals::getMaxNumberOfAnimals()
{
    return maxNumberOfAnimals;
}

int Animals::getMaxNumberOfDatasets()
{
    return AnimalHeader::maxNumberOfDatasets;
}

void Animals::setDebug(bool debugFlag)
{
    debug = debugFlag;
    for (AnimalHeader* animal : animals)
        animal->setDebug(debugFlag);
}

bool Animals::existsAnimalWithUINT32Value(int type, uint32_t value) const
{
    for (const AnimalHeader* animal : animals) {
        if (animal->getUINT32Value(type) == value)
            return true;
    }
    return false;
}

bool Animals::existsAnimalWithUINT64Value(int type, uint64_t value) const
{
    for (const AnimalHeader* animal : animals) {
        if (animal->getUINT64Value(type) == value)
            return true;
    }
    return false;
}

// Finds the first match in view order and moves the cursor onto it; with no match it returns -1
// and the cursor stays. The captureless lambdas below convert to this function pointer.
int Animals::findIndexInView(bool* found, bool (*matches)(const AnimalHeader*, uint64_t), uint64_t value)
{
    *found = false;
    for (size_t i = 0; i < view.size(); ++i) {
        if (matches(view[i], value)) {
            cursor = i;
            *found = true;
            return int(i);
        }
    }
    return -1;
}

AnimalHeader* Animals::findFilteredAnimalById(int animalId, bool* found)
{
    const int index = indexOfFilteredAnimalById(animalId, found);
    return index < 0 ? nullptr : view[size_t(index)];
}

int Animals::indexOfFilteredAnimalById(int animalId, bool* found)
{
    // The id is widened to 64 bits for the call and narrowed back to 32 bits inside the matcher.
    return findIndexInView(
        found, [](const AnimalHeader* a, uint64_t v) { return animalIdOf(a) == uint32_t(v); }, uint32_t(animalId));
}

int Animals::indexOfFilteredAnimalByRfid(uint64_t rfid, bool* found)
{
    return findIndexInView(
        found, [](const AnimalHeader* a, uint64_t v) { return a->getUINT64Value(AnimalHeader::rfid) == v; }, rfid);
}

int Animals::indexOfFilteredAnimalByNaisId(uint64_t naisId, bool* found)
{
    return findIndexInView(
        found, [](const AnimalHeader* a, uint64_t v) { return a->getUINT64Value(AnimalHeader::naisId) == v; }, naisId);
}

AnimalHeader* Animals::filteredAnimalAt(uint16_t index, bool* ok)
{
    *ok = false;
    // Reads without moving the cursor; filteredAnimalAtWithCursor is the variant that moves it.
    if (index >= view.size())
        return nullptr;
    *ok = true;
    return view[index];
}

AnimalHeader* Animals::filteredAnimalAtWithCursor(uint16_t index, bool* ok)
{
    AnimalHeader* animal = filteredAnimalAt(index, ok);
    // An index outside the view still resets the cursor, to the first record.
    cursor = 0;
    if (*ok)
        cursor = index;
    return animal;
}

void Animals::printContent(printCallback_t print) const
{
    if (print == nullptr)
        return;
    print("\n");
    print("#########################\n");
    print("##Animals::printContent##\n");
    print("########## begin ########\n");
    print("#########################\n");
    for (const AnimalHeader* animal : animals)
        animal->printContent(" ", print);
    print("#######################\n");
    print("########## end ########\n");
    print("#######################\n");
}

void Animals::printContentFiltered(printCallback_t print) const
{
    // The frame always goes to debugPrintf, but records are printed only through a non-null
    // callback.
    debugPrintf("\n");
    debugPrintf("#########################\n");
    debugPrintf("##Animals::printContentFiltered##\n");
    debugPrintf("########## begin ########\n");
    debugPrintf("#########################\n");
    if (print != nullptr) {
        for (const AnimalHeader* animal : view)
            animal->printContent(" ", print);
    }
    debugPrintf("#######################\n");
    debugPrintf("########## end ########\n");
    debugPrintf("#######################\n");
}

namespace {

// Adds one print result to a running sum; a negative result ends the printing.
bool addPrinted(int printed, int* sum)
{
    // A negative result replaces the whole sum with PrintFailed, so a caller cannot mistake a
    // partial output for a length.
    if (printed < 0) {
        *sum = PrintFailed;
        return false;
    }
    *sum += printed;
    return true;
}

} // namespace

int Animals::printAllAnimalsEncodedasJSON(printCallback_t print)
{
    debugPrintf("Animals ref: %p\n", static_cast<void*>(this));
    if (print == nullptr)
        return PrintFailed;
    int sum = 0;
    // The chain of || stops at the first failed print. The meta field carries the encoding type,
    // the compression type and the number of animals in the view.
    if (!addPrinted(print("{\n"), &sum)
        || !addPrinted(print(" \"meta\": \"%d.%d.%d\",\n", getEncodingType(), getCompressionType(), int(view.size())),
                       &sum)
        || !addPrinted(print(" \"animals\": [\n"), &sum))
        return PrintFailed;
    for (size_t i = 0; i < view.size(); ++i) {
        // The separator comes before every object but the first: 3 animals get 2 commas.
        if (i > 0 && !addPrinted(print(",\n"), &sum))
            return PrintFailed;
        if (!addPrinted(printAnimalEncodedasJSON(print, view[i]), &sum))
            return PrintFailed;
    }
    if (!addPrinted(print(" ]\n"), &sum) || !addPrinted(print("}\n"), &sum))
        return PrintFailed;
    return sum;
}

int Animals::printAnimalEncodedasJSON(printCallback_t print, AnimalHeader* animal)
{
    if (print == nullptr || animal == nullptr)
        return PrintFailed;
    // Sized for the worst-case transport text of one file; the buffer is freed when the function
    // returns.
    const ZeroedBuffer buffer(encodedAnimalBufferSize);
    char* text = buffer.chars();
    if (text == nullptr) {
        debugPrintf("%s - allocation failed\n", "printAnimalEncodedasJSON");
        return PrintFailed;
    }
    const int length = animal->convertFileContentToEncoded(text, encodedAnimalBufferSize);
    // A negative length from the conversion is clamped to 0, which prints an empty data string
    // under the animal's internal id.
    return printAnimalImportObject(print, animalIdOf(animal), text, uint32_t(std::max(length, 0)));
}

int Animals::printAnimalImportObject(printCallback_t print, uint32_t animalId, const char* text, uint32_t length)
{
    if (print == nullptr)
        return PrintFailed;
    int sum = 0;
    // Every piece is added to sum, so the result is the total printed or PrintFailed.
    const bool ok = addPrinted(print("  { \"cmd\": \"importAnimalData\",\n"), &sum)
                    && addPrinted(print("   \"animalID\": \"%u\",\n", animalId), &sum)
                    && addPrinted(print("   \"data\": \""), &sum)
                    && addPrinted(printTransportTextInLines(print, text, length), &sum)
                    && addPrinted(print("\"\n"), &sum) && addPrinted(print("  }\n"), &sum);
    return ok ? sum : PrintFailed;
}

template <typename Keep> void Animals::filterView(Keep keep)
{
    // Filters narrow whatever view is left, so successive calls combine as AND; only resetFilter
    // widens the view again. The cursor always returns to the first record.
    view.erase(std::remove_if(view.begin(), view.end(), [&](AnimalHeader* a) { return !keep(a); }), view.end());
    cursor = 0;
}

// An operator the filters do not know is reported once per record of the view; the view stays as it is.
bool Animals::reportUnknownOperator(int op, bool handlesContains)
{
    // With handlesContains false, FilterContains is treated as unknown as well.
    if (isKnownOperator(op) && (handlesContains || op != FilterContains))
        return false;
    for (size_t i = 0; i < view.size(); ++i)
        debugPrintf("Operator not handled: %i\n", op);
    cursor = 0;
    return true;
}

void Animals::filterByBooleanValue(int type, bool value)
{
    // Takes no operator, so it is never refused.
    filterView([&](const AnimalHeader* a) { return a->getBooleanValue(type) == value; });
}

void Animals::filterByUINT8Value(int type, int op, uint8_t value)
{
    if (reportUnknownOperator(op, true))
        return;
    // The values are widened to unsigned long long, so FilterContains compares decimal texts, for
    // example 12 containing 2.
    filterView([&](const AnimalHeader* a) { return compareUnsigned(op, a->getUINT8Value(type), value); });
}

void Animals::filterByUINT32Value(int type, int op, uint32_t value)
{
    if (reportUnknownOperator(op, true))
        return;
    filterView([&](const AnimalHeader* a) { return compareUnsigned(op, a->getUINT32Value(type), value); });
}

void Animals::filterByUINT64Value(int type, int op, uint64_t value)
{
    if (reportUnknownOperator(op, true))
        return;
    filterView([&](const AnimalHeader* a) { return compareUnsigned(op, a->getUINT64Value(type), value); });
}

void Animals::filterByUINT64Digits(int type, int op, const char* digits, int firstDigit, int digitCount)
{
    if (reportUnknownOperator(op, true))
        return;
    // Null digits count as empty text. strtoull reads the leading digits and gives 0 for empty
    // text, and an empty text is found in every window, so FilterContains then keeps every record.
    const char* text = digits != nullptr ? digits : "";
    const unsigned long long value = strtoull(text, nullptr, 10);
    filterView([&](const AnimalHeader* a) {
        const uint64_t field = a->getUINT64Value(type);
        if (op == FilterContains)
            return digitWindowText(field, firstDigit, digitCount).find(text) != std::string::npos;
        return compareUnsigned(op, digitWindow(field, firstDigit, digitCount), value);
    });
}

void Animals::filterByLastINT32Value(int type, int op, uint32_t value)
{
    if (reportUnknownOperator(op, false))
        return;
    filterView([&](AnimalHeader* a) {
        // What is compared is the time stamp the getter writes, not the value it returns. It
        // starts at 0, which is what the filter sees if the getter leaves it unset.
        unsigned int timestamp = 0;
        a->getLastINT32Value(type, &timestamp);
        return compareUnsigned(op, timestamp, value);
    });
}

void Animals::filterByLastUINT16Value(int type, int op, uint32_t value)
{
    if (reportUnknownOperator(op, false))
        return;
    filterView([&](AnimalHeader* a) {
        unsigned int timestamp = 0;
        a->getLastUINT16Value(type, &timestamp);
        return compareUnsigned(op, timestamp, value);
    });
}

void Animals::filterByLastUINT8Value(int type, int op, uint32_t value)
{
    if (reportUnknownOperator(op, false))
        return;
    filterView([&](AnimalHeader* a) {
        unsigned int timestamp = 0;
        a->getLastUINT8Value(type, &timestamp);
        return compareUnsigned(op, timestamp, value);
    });
}

void Animals::insertAnimalSortedByVisualId(AnimalHeader* animal)
{
    const uint32_t visualId = visualIdOf(animal);
    // The record goes before the first one with a greater visual ID, so after any equal ones. For
    // addAnimal the new id is the highest, which matches restoreOrder. An id given to
    // addAnimalFromEncodedData can be lower, and then equal visual IDs can stand in a different
    // order from the one restoreAnimals builds.
    auto it = std::find_if(animals.begin(), animals.end(),
                           [visualId](const AnimalHeader* a) { return visualIdOf(a) > visualId; });
    animals.insert(it, animal);
}
