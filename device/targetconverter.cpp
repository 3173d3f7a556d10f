#include "device/targetconverter.h"

#include "device/quorveldatasource.h"
#include "model/synchronizationdirection.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTargetConverter, "tevnet.qvSynchronizer.qvtarget.targetconverter")

namespace {

// The status flags a HI-Tier or HerdePlus animal states for its device animal; the control, alarm, fever and watch
// flags are the device's own. Whether a notice is pending only the registry's rows tell (the registry holds the
// animal), whether it is dry only the import file does.
quint8 statusFlagsStatedBy(const AnimalDataHerde& animal)
{
    const quint8 both =
        AnimalHeader::flagMask(AnimalHeader::isRegistered) | AnimalHeader::flagMask(AnimalHeader::isPerished);
    if (animal.getOrigin() == AnimalDataHerde::Registry)
        return both | AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending);
    return both | AnimalHeader::flagMask(AnimalHeader::isDry);
}

// A source without the value leaves the device's: 0 stands for "not known" in these fields.
template <typename T> void takeWhenKnown(T* stored, T fromSource)
{
    if (fromSource != 0)
        *stored = fromSource;
}

// National ID first, then transponder ID. An ID of 0 means "none": looking it up would match an unrelated
// device animal that has no such ID either. Transponders move from animal to animal, so a device animal found by
// the transponder is not the same animal when both carry national IDs and these differ.
template <typename R>
AnimalHeader* lookUpDeviceAnimal(bool* found, QuorvelDataSource* device, const AnimalData<R>& animal)
{
    *found = false;
    if (device == nullptr)
        return nullptr;
    if (animal.getNaisId() != 0) {
        AnimalHeader* record = device->findAnimalByNaisId(found, animal.getNaisId());
        if (*found)
            return record;
    }
    if (animal.getRfidID() == 0)
        return nullptr;
    AnimalHeader* record = device->findAnimalByRfid(found, animal.getRfidID());
    if (!*found)
        return nullptr;
    const quint64 deviceNaisId = record->getUINT64Value(AnimalHeader::naisId);
    if (animal.getNaisId() != 0 && deviceNaisId != 0 && deviceNaisId != animal.getNaisId()) {
        *found = false;
        return nullptr;
    }
    return record;
}

} // namespace

TargetConverter::TargetConverter(QObject* parent) : QObject(parent)
{
}

TargetConverter::~TargetConverter() = default;

AnimalHeader* TargetConverter::findDeviceAnimal(bool* found, QuorvelDataSource* device, AnimalDataTevik& animal)
{
    return lookUpDeviceAnimal(found, device, animal);
}

AnimalHeader* TargetConverter::findDeviceAnimal(bool* found, QuorvelDataSource* device, AnimalDataHerde& animal)
{
    return lookUpDeviceAnimal(found, device, animal);
}

bool TargetConverter::updateDeviceHeader(AnimalDataHerde& animal, AnimalHeader* record, int visualIdDirection)
{
    if (record == nullptr)
        return false;
    const animalHeader_t source = toAnimalHeader(animal);
    animalHeader_t stored = record->getAnimalInfo();

    stored.gender = source.gender;
    stored.dateOfBirth = source.dateOfBirth;
    stored.animalType = source.animalType;
    stored.birthType = source.birthType;
    const quint8 stated = statusFlagsStatedBy(animal);
    stored.flags = static_cast<uint8_t>((stored.flags & ~stated) | (source.flags & stated));
    // A source that does not know an animal's transponder, national ID or calving data must not erase the
    // device's: neither file nor registry rows carry every field.
    takeWhenKnown(&stored.rfidID, source.rfidID);
    takeWhenKnown(&stored.naisId, source.naisId);
    takeWhenKnown(&stored.dateOfLastCalving, source.dateOfLastCalving);
    takeWhenKnown(&stored.lactationNumber, source.lactationNumber);
    takeWhenKnown(&stored.naisIdMother, source.naisIdMother);
    takeWhenKnown(&stored.calvingEase, source.calvingEase);
    takeWhenKnown(&stored.destinationOfCalf, source.destinationOfCalf);
    takeWhenKnown(&stored.breed, source.breed);
    takeWhenKnown(&stored.reasonOfLeaving, source.reasonOfLeaving);
    if (visualIdDirection == DirectionDownstream)
        stored.visualId = source.visualId;

    return record->updateAnimalInfo(stored);
}

bool TargetConverter::updateDeviceHeader(AnimalDataTevik& animal, AnimalHeader* record, int visualIdDirection)
{
    if (record == nullptr)
        return false;
    const animalHeader_t source = toAnimalHeader(animal);
    animalHeader_t stored = record->getAnimalInfo();

    // The feeder knows an animal without transponder too; that must not erase the device's transponder ID.
    if (animal.getRfidID() != 0)
        stored.rfidID = source.rfidID;
    if (visualIdDirection == DirectionDownstream)
        stored.visualId = source.visualId;

    return record->updateAnimalInfo(stored);
}

bool TargetConverter::updateUpstreamAnimal(AnimalHeader& record, AnimalDataTevik* animal, int visualIdDirection)
{
    const animalHeader_t header = record.getAnimalInfo();

    if (header.naisId != 0 && animal->getNaisId() == 0) {
        animal->setNaisId(header.naisId);
        animal->setModified(true);
    }
    if (visualIdDirection == DirectionUpstream && animal->getVisualID() != header.visualId) {
        animal->setVisualID(header.visualId);
        animal->setModified(true);
    }

    // Each field is copied only when it differs, so that an unchanged animal keeps its modified mark untouched.
    auto takeInt = [animal](int current, int fromDevice, void (AnimalDataTevik::*setter)(int)) {
        if (current != fromDevice) {
            (animal->*setter)(fromDevice);
            animal->setModified(true);
        }
    };
    takeInt(animal->getAnimalType(), header.animalType, &AnimalDataTevik::setAnimalType);
    takeInt(animal->getBirthType(), header.birthType, &AnimalDataTevik::setBirthType);
    takeInt(animal->getBreed(), header.breed, &AnimalDataTevik::setBreed);
    takeInt(animal->getCalvingEase(), header.calvingEase, &AnimalDataTevik::setCalvingEase);
    takeInt(animal->getGender(), header.gender, &AnimalDataTevik::setGender);
    if (animal->getNaisIdMother() != header.naisIdMother) {
        animal->setNaisIdMother(header.naisIdMother);
        animal->setModified(true);
    }
    takeInt(animal->getReasonOfLeaving(), header.reasonOfLeaving, &AnimalDataTevik::setReasonOfLeaving);
    takeInt(animal->getDestinationOfCalf(), header.destinationOfCalf, &AnimalDataTevik::setDestinationOfCalf);
    return true;
}

bool TargetConverter::updateUpstreamAnimal(AnimalHeader& record, AnimalDataHerde* animal, int visualIdDirection)
{
    if (visualIdDirection == DirectionUpstream)
        animal->setVisualID(record.getAnimalInfo().visualId);
    return false;
}

bool TargetConverter::headerToAnimal(AnimalHeader& record, AnimalDataTevik* animal)
{
    const animalHeader_t header = record.getAnimalInfo();
    animal->setGender(header.gender);
    animal->setRfidID(header.rfidID);
    animal->setLocation(header.location);
    animal->setDateOfBirth(header.dateOfBirth);
    animal->setGroupID(header.group);
    animal->setVisualID(header.visualId);
    animal->setAnimalType(header.animalType);
    animal->setBirthType(header.birthType);
    animal->setNaisId(header.naisId);
    animal->setTimestampAlarm(header.timestampAlarm);
    animal->setTimestampWatch(header.timestampWatch);
    animal->setDateOfLastCalving(header.dateOfLastCalving);
    animal->setLactationNumber(header.lactationNumber);
    animal->setNaisIdMother(header.naisIdMother);
    animal->setCalvingEase(header.calvingEase);
    animal->setDestinationOfCalf(header.destinationOfCalf);
    animal->setBreed(header.breed);
    animal->setReasonOfLeaving(header.reasonOfLeaving);
    setFlags(animal, header.flags);
    animal->setNew(true);
    return true;
}

bool TargetConverter::headerToAnimal(AnimalHeader&, AnimalDataHerde*)
{
    // HI-Tier and HerdePlus animals are never created from the device.
    return false;
}

QString TargetConverter::genderToString(int gender)
{
    switch (static_cast<unsigned int>(gender)) {
    case 0:
        return QStringLiteral("M");
    case 1:
        return QStringLiteral("F");
    case 2:
    case 3:
        return QStringLiteral("?");
    default:
        return QString();
    }
}
