#pragma once

#include "device/animalheader.h"
#include "model/animaldataherde.h"
#include "model/animaldatatevik.h"
#include "model/ratingdata.h"
#include "model/ratingdatatevik.h"

#include <QObject>
#include <QString>

#include <cstring>

class QuorvelDataSource;

// The field rules between the device's animal records and the data model: which header field feeds which animal
// field, what each direction of a synchronisation may change, and how measurements and ratings convert. The merge
// builds one on the stack per run; the converter keeps no state.
//
// Direction codes are the direction managers' SynchronizationDirection: DirectionNone, DirectionUpstream (device to
// data source), DirectionDownstream (data source to device).
class TargetConverter : public QObject
{
    Q_OBJECT

public:
    explicit TargetConverter(QObject* parent = nullptr);
    ~TargetConverter() override;

    // The device animal of the session's index that matches the animal: by national ID first (only when the
    // animal has one), else by transponder ID (only when it has one). Null with found false otherwise.
    AnimalHeader* findDeviceAnimal(bool* found, QuorvelDataSource* device, AnimalDataTevik& animal);
    AnimalHeader* findDeviceAnimal(bool* found, QuorvelDataSource* device, AnimalDataHerde& animal);

    // A new device header for the animal. Alarm and watch times never go to the device from here.
    template <typename R> animalHeader_t toAnimalHeader(const AnimalData<R>& animal) const;

    // Downstream update of a matched device animal; stores the header in the animal file. False when storing fails.
    bool updateDeviceHeader(AnimalDataHerde& animal, AnimalHeader* record, int visualIdDirection);
    bool updateDeviceHeader(AnimalDataTevik& animal, AnimalHeader* record, int visualIdDirection);

    // Upstream update of a matched data-source animal from its device animal.
    bool updateUpstreamAnimal(AnimalHeader& record, AnimalDataTevik* animal, int visualIdDirection);
    bool updateUpstreamAnimal(AnimalHeader& record, AnimalDataHerde* animal, int visualIdDirection);

    // A device-only animal becomes a new data-source animal. Only the feeder database takes such animals.
    bool headerToAnimal(AnimalHeader& record, AnimalDataTevik* animal);
    bool headerToAnimal(AnimalHeader& record, AnimalDataHerde* animal);

    template <typename R> dataset_t toDataset(const R& rating) const;
    // The rating over the device's measurement at the same time: each value the rating holds (not 0) replaces
    // the device's, each value it lacks keeps the device's.
    template <typename R> dataset_t toDatasetOver(const R& rating, const dataset_t& deviceDataset) const;

    // A new rating made of the measurement; the caller owns it. The Herde merge keeps it as a RatingData.
    template <typename R = RatingDataTevik> RatingDataTevik* toRating(dataset_t dataset) const;

    // The device's sex code as a letter: 0 "M", 1 "F", 2 and 3 "?", anything else empty.
    static QString genderToString(int gender);

private:
    template <typename R> static quint8 flagsOf(const AnimalData<R>& animal);
    template <typename R> static void setFlags(AnimalData<R>* animal, quint8 flags);
};

template <typename R> quint8 TargetConverter::flagsOf(const AnimalData<R>& animal)
{
    quint8 flags = 0;
    if (animal.getIsControl())
        flags |= AnimalHeader::flagMask(AnimalHeader::isControl);
    if (animal.getIsAlarm())
        flags |= AnimalHeader::flagMask(AnimalHeader::isAlarm);
    if (animal.getIsFever())
        flags |= AnimalHeader::flagMask(AnimalHeader::isFever);
    if (animal.getIsWatch())
        flags |= AnimalHeader::flagMask(AnimalHeader::isWatch);
    if (animal.getIsRegistered())
        flags |= AnimalHeader::flagMask(AnimalHeader::isRegistered);
    if (animal.getIsPerished())
        flags |= AnimalHeader::flagMask(AnimalHeader::isPerished);
    if (animal.getIsRegistrationNoticePending())
        flags |= AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending);
    if (animal.getIsDry())
        flags |= AnimalHeader::flagMask(AnimalHeader::isDry);
    return flags;
}

template <typename R> void TargetConverter::setFlags(AnimalData<R>* animal, quint8 flags)
{
    animal->setIsControl(flags & AnimalHeader::flagMask(AnimalHeader::isControl));
    animal->setIsAlarm(flags & AnimalHeader::flagMask(AnimalHeader::isAlarm));
    animal->setIsFever(flags & AnimalHeader::flagMask(AnimalHeader::isFever));
    animal->setIsWatch(flags & AnimalHeader::flagMask(AnimalHeader::isWatch));
    animal->setIsRegistered(flags & AnimalHeader::flagMask(AnimalHeader::isRegistered));
    animal->setIsPerished(flags & AnimalHeader::flagMask(AnimalHeader::isPerished));
    animal->setIsRegistrationNoticePending(flags & AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending));
    animal->setIsDry(flags & AnimalHeader::flagMask(AnimalHeader::isDry));
}

template <typename R> animalHeader_t TargetConverter::toAnimalHeader(const AnimalData<R>& animal) const
{
    animalHeader_t header;
    std::memset(&header, 0, sizeof(header));
    header.gender = static_cast<uint8_t>(animal.getGender());
    header.rfidID = animal.getRfidID();
    header.location = animal.getLocation();
    header.dateOfBirth = animal.getDateOfBirth();
    header.group = animal.getGroupID();
    header.visualId = animal.getVisualID();
    // The model's "no type" (-1) has no place on the device, which knows type 0 instead.
    const uint8_t animalType = static_cast<uint8_t>(animal.getAnimalType());
    header.animalType = animalType == 255 ? 0 : animalType;
    header.birthType = static_cast<uint8_t>(animal.getBirthType());
    header.flags = flagsOf(animal);
    header.naisId = animal.getNaisId();
    header.dateOfLastCalving = animal.getDateOfLastCalving();
    header.lactationNumber = animal.getLactationNumber();
    header.naisIdMother = animal.getNaisIdMother();
    header.calvingEase = static_cast<uint8_t>(animal.getCalvingEase());
    header.destinationOfCalf = static_cast<uint8_t>(animal.getDestinationOfCalf());
    header.breed = static_cast<uint16_t>(animal.getBreed());
    header.reasonOfLeaving = static_cast<uint8_t>(animal.getReasonOfLeaving());
    return header;
}

template <typename R> dataset_t TargetConverter::toDataset(const R& rating) const
{
    dataset_t dataset;
    std::memset(&dataset, 0, sizeof(dataset));
    dataset.temperature = rating.getTemperature();
    dataset.timestamp = rating.getTimestamp();
    dataset.appearanceAssessment = static_cast<uint8_t>(rating.getAppearanceAssessment());
    dataset.feedAssessment = static_cast<uint8_t>(rating.getFeedAssessment());
    dataset.respiratoryAssessment = static_cast<uint8_t>(rating.getRespiratoryAssessment());
    dataset.faecesAssessment = static_cast<uint8_t>(rating.getFaecesAssessment());
    dataset.ratingTemperature = static_cast<uint8_t>(rating.getRatingTemperature());
    dataset.bodyWeight = rating.getWeight();
    return dataset;
}

template <typename R> dataset_t TargetConverter::toDatasetOver(const R& rating, const dataset_t& deviceDataset) const
{
    dataset_t dataset = toDataset(rating);
    auto keepDevicesWhenLacking = [](auto* field, auto fromDevice) {
        if (*field == 0)
            *field = fromDevice;
    };
    keepDevicesWhenLacking(&dataset.temperature, deviceDataset.temperature);
    keepDevicesWhenLacking(&dataset.appearanceAssessment, deviceDataset.appearanceAssessment);
    keepDevicesWhenLacking(&dataset.feedAssessment, deviceDataset.feedAssessment);
    keepDevicesWhenLacking(&dataset.respiratoryAssessment, deviceDataset.respiratoryAssessment);
    keepDevicesWhenLacking(&dataset.faecesAssessment, deviceDataset.faecesAssessment);
    keepDevicesWhenLacking(&dataset.ratingTemperature, deviceDataset.ratingTemperature);
    keepDevicesWhenLacking(&dataset.bodyWeight, deviceDataset.bodyWeight);
    return dataset;
}

template <typename R> RatingDataTevik* TargetConverter::toRating(dataset_t dataset) const
{
    RatingDataTevik* rating = new RatingDataTevik();
    rating->setTemperature(dataset.temperature);
    rating->setTimestamp(dataset.timestamp);
    rating->setAppearanceAssessment(dataset.appearanceAssessment);
    rating->setFeedAssessment(dataset.feedAssessment);
    rating->setRespiratoryAssessment(dataset.respiratoryAssessment);
    rating->setFaecesAssessment(dataset.faecesAssessment);
    rating->setRatingTemperature(dataset.ratingTemperature);
    rating->setWeight(dataset.bodyWeight);
    rating->setStored(false);
    return rating;
}
