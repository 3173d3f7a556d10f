#pragma once

#include <QDate>
#include <QDateTime>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

// One animal as the data sources, the device-record conversion and the merge see it: the header values the device
// keeps for an animal and its ratings, ordered by timestamp, with a cursor over them. The record owns its ratings.
template <class R> class AnimalData
{
public:
    using RatingType = R;

    AnimalData() = default;
    virtual ~AnimalData();

    // Owning raw pointers: a copy would delete every rating twice.
    AnimalData(const AnimalData&) = delete;
    AnimalData& operator=(const AnimalData&) = delete;

    virtual std::string toString() const;

    // Takes ownership of the rating and files it after every rating with the same timestamp. A null pointer or a
    // rating the record already holds is refused and stays with the caller.
    virtual bool addRating(R* rating);
    virtual R* getFirstRating(bool* ok);
    virtual R* getLastRating(bool* ok);
    virtual R* getCurrentRating(bool* ok);
    virtual R* getNextRating(bool* ok);
    virtual R* getPreviousRating(bool* ok);

    // Days from the local date of dateOfBirth (read as a true UTC instant) to today, plus 1: born today is 1 day old.
    int getAgeInDays() const;

    int getGender() const { return gender; }
    void setGender(int value) { gender = value; }
    quint64 getRfidID() const { return rfidID; }
    void setRfidID(quint64 value) { rfidID = value; }
    quint64 getNaisId() const { return naisId; }
    void setNaisId(quint64 value) { naisId = value; }
    uint getLocation() const { return location; }
    void setLocation(uint value) { location = value; }
    uint getDateOfBirth() const { return dateOfBirth; }
    void setDateOfBirth(uint value) { dateOfBirth = value; }
    uint getGroupID() const { return groupID; }
    void setGroupID(uint value) { groupID = value; }
    uint getVisualID() const { return visualID; }
    void setVisualID(uint value) { visualID = value; }
    int getAnimalType() const { return animalType; }
    void setAnimalType(int value) { animalType = value; }
    int getBirthType() const { return birthType; }
    void setBirthType(int value) { birthType = value; }
    bool getIsControl() const { return isControl; }
    void setIsControl(bool value) { isControl = value; }
    bool getIsAlarm() const { return isAlarm; }
    void setIsAlarm(bool value) { isAlarm = value; }
    bool getIsFever() const { return isFever; }
    void setIsFever(bool value) { isFever = value; }
    bool getIsWatch() const { return isWatch; }
    void setIsWatch(bool value) { isWatch = value; }
    bool getIsRegistered() const { return isRegistered; }
    void setIsRegistered(bool value) { isRegistered = value; }
    bool getIsPerished() const { return isPerished; }
    void setIsPerished(bool value) { isPerished = value; }
    bool getIsRegistrationNoticePending() const { return isRegistrationNoticePending; }
    void setIsRegistrationNoticePending(bool value) { isRegistrationNoticePending = value; }
    bool getIsDry() const { return isDry; }
    void setIsDry(bool value) { isDry = value; }
    uint getTimestampAlarm() const { return timestampAlarm; }
    void setTimestampAlarm(uint value) { timestampAlarm = value; }
    uint getTimestampWatch() const { return timestampWatch; }
    void setTimestampWatch(uint value) { timestampWatch = value; }
    uint getDateOfLastCalving() const { return dateOfLastCalving; }
    void setDateOfLastCalving(uint value) { dateOfLastCalving = value; }
    quint8 getLactationNumber() const { return lactationNumber; }
    void setLactationNumber(quint8 value) { lactationNumber = value; }
    quint64 getNaisIdMother() const { return naisIdMother; }
    void setNaisIdMother(quint64 value) { naisIdMother = value; }
    int getCalvingEase() const { return calvingEase; }
    void setCalvingEase(int value) { calvingEase = value; }
    int getDestinationOfCalf() const { return destinationOfCalf; }
    void setDestinationOfCalf(int value) { destinationOfCalf = value; }
    int getBreed() const { return breed; }
    void setBreed(int value) { breed = value; }
    int getReasonOfLeaving() const { return reasonOfLeaving; }
    void setReasonOfLeaving(int value) { reasonOfLeaving = value; }

private:
    // Earliest first, compared as unsigned 32-bit device seconds.
    struct TimestampOrder
    {
        bool operator()(const R* left, const R* right) const
        {
            return static_cast<quint32>(left->getTimestamp()) < static_cast<quint32>(right->getTimestamp());
        }
    };
    // A full device holds over a million ratings: one pointer each in time order, with no node or hash entry per
    // rating beside the rating itself. Ratings mostly arrive in time order, so an insert is usually an append.
    using RatingList = std::vector<R*>;
    static constexpr std::size_t notPlaced = std::size_t(-1);

    int gender = 2;
    quint64 rfidID = 0;
    quint64 naisId = 0;
    uint location = 0;
    uint dateOfBirth = 0;
    uint groupID = 0;
    uint visualID = 0;
    int animalType = 3;
    int birthType = 4;
    bool isControl = false;
    bool isAlarm = false;
    bool isFever = false;
    bool isWatch = false;
    bool isRegistered = false;
    bool isPerished = false;
    bool isRegistrationNoticePending = false;
    bool isDry = false;
    uint timestampAlarm = 0;
    uint timestampWatch = 0;
    uint dateOfLastCalving = 0;
    quint8 lactationNumber = 0;
    quint64 naisIdMother = 0;
    int calvingEase = 0;
    int destinationOfCalf = 0;
    int breed = 0;
    int reasonOfLeaving = 0;
    RatingList ratings;
    // The cursor's rating by position, or notPlaced; an insert before it moves it on, so it keeps its rating.
    std::size_t ratingCursor = notPlaced;
};

template <class R> AnimalData<R>::~AnimalData()
{
    for (R* rating : ratings)
        delete rating;
}

template <class R> std::string AnimalData<R>::toString() const
{
    std::ostringstream text;
    text << "AnimalData [gender=" << gender << ", rfidID=" << rfidID << ", location=" << location
         << ", dateOfBirth=" << dateOfBirth << ", groupID=" << groupID << ", visualID=" << visualID
         << ", ui8_animalType=" << animalType << ", ui8_birthType=" << birthType << ", isControl=" << int(isControl)
         << ", isAlarm=" << int(isAlarm) << ", isFever=" << int(isFever) << ", isWatch=" << int(isWatch);
    return text.str();
}

template <class R> bool AnimalData<R>::addRating(R* rating)
{
    if (!rating)
        return false;
    // A held rating sits among those of its timestamp, which it cannot change while held without breaking the
    // order: looking there finds it, so one rating can never be owned twice.
    const auto equalFirst = std::lower_bound(ratings.begin(), ratings.end(), rating, TimestampOrder());
    const auto after = std::upper_bound(equalFirst, ratings.end(), rating, TimestampOrder());
    if (std::find(equalFirst, after, rating) != after)
        return false;
    const std::size_t position = std::size_t(after - ratings.begin());
    ratings.insert(after, rating);
    if (ratingCursor != notPlaced && position <= ratingCursor)
        ++ratingCursor;
    return true;
}

template <class R> R* AnimalData<R>::getFirstRating(bool* ok)
{
    *ok = false;
    if (ratings.empty())
        return nullptr;
    ratingCursor = 0;
    *ok = true;
    return ratings[ratingCursor];
}

template <class R> R* AnimalData<R>::getLastRating(bool* ok)
{
    *ok = false;
    if (ratings.empty())
        return nullptr;
    ratingCursor = ratings.size() - 1;
    *ok = true;
    return ratings[ratingCursor];
}

template <class R> R* AnimalData<R>::getCurrentRating(bool* ok)
{
    *ok = false;
    if (ratingCursor == notPlaced)
        return nullptr;
    *ok = true;
    return ratings[ratingCursor];
}

template <class R> R* AnimalData<R>::getNextRating(bool* ok)
{
    *ok = false;
    if (ratingCursor == notPlaced || ratingCursor + 1 >= ratings.size())
        return nullptr;
    ++ratingCursor;
    *ok = true;
    return ratings[ratingCursor];
}

// From the unplaced cursor, the previous rating is the last one.
template <class R> R* AnimalData<R>::getPreviousRating(bool* ok)
{
    *ok = false;
    if (ratings.empty() || ratingCursor == 0)
        return nullptr;
    ratingCursor = ratingCursor == notPlaced ? ratings.size() - 1 : ratingCursor - 1;
    *ok = true;
    return ratings[ratingCursor];
}

template <class R> int AnimalData<R>::getAgeInDays() const
{
    const QDate birthDate = QDateTime::fromSecsSinceEpoch(dateOfBirth, Qt::UTC).toLocalTime().date();
    return static_cast<int>(birthDate.daysTo(QDate::currentDate()) + 1);
}
