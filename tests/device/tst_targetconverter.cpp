/*
 * Checks TargetConverter, which carries animal data between the device's header records and the
 * data-source animals AnimalDataTevik and AnimalDataHerde, and between device measurements
 * (dataset_t) and ratings. Records come from DeviceRecordBuilder, and distinctHeader and
 * fillDistinct give the device side and the source side disjoint values, so each comparison shows
 * which side a field came from. updateDeviceHeader moves source data into a device record, while
 * updateUpstreamAnimal and headerToAnimal go the other way; a direction argument of 2 moves the
 * visual ID to the device and 1 to the source. findDeviceAnimal runs against a real
 * QuorvelDataSource while the current directory and the global work and animals directories point
 * at a temporary tree.
 */
#include "device/targetconverter.h"

#include "device/filelayer.h"
#include "device/quorveldatasource.h"
#include "support/devicerecordbuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using B = DeviceRecordBuilder;

// A device header with every field set to a value of its own, so that a field taken from the wrong place shows.
animalHeader_t distinctHeader()
{
    animalHeader_t header = B::emptyHeader();
    header.gender = 1;
    header.rfidID = 982000000000111ULL;
    header.location = 5;
    header.dateOfBirth = 1585699200;
    header.group = 6;
    header.visualId = 10;
    header.animalType = 2;
    header.birthType = 1;
    // Alarm, watch and perished are set on the device side, while fillDistinct sets registered,
    // dry and control on the source side, so each flag's origin shows in the results.
    header.flags = AnimalHeader::flagMask(AnimalHeader::isAlarm) | AnimalHeader::flagMask(AnimalHeader::isWatch)
                   | AnimalHeader::flagMask(AnimalHeader::isPerished);
    header.naisId = 276000000000111ULL;
    header.timestampAlarm = 1585700000;
    header.timestampWatch = 1585710000;
    header.dateOfLastCalving = 1500000000;
    header.lactationNumber = 3;
    header.naisIdMother = 276000000000999ULL;
    header.calvingEase = 4;
    header.destinationOfCalf = 2;
    header.breed = 65535;
    header.reasonOfLeaving = 7;
    return header;
}

// A data-source animal whose every value differs from distinctHeader().
template <typename Animal> void fillDistinct(Animal& animal)
{
    // As a template it gives AnimalDataTevik and AnimalDataHerde the same values through their
    // shared setters; alarm, watch, perished and fever are left unset.
    animal.setGender(0);
    animal.setRfidID(982000000000222ULL);
    animal.setLocation(7);
    animal.setDateOfBirth(1585785600);
    animal.setGroupID(8);
    animal.setVisualID(20);
    animal.setAnimalType(1);
    animal.setBirthType(0);
    animal.setIsRegistered(true);
    animal.setIsDry(true);
    animal.setIsControl(true);
    animal.setNaisId(276000000000222ULL);
    animal.setTimestampAlarm(1600000000);
    animal.setTimestampWatch(1600000001);
    animal.setDateOfLastCalving(1510000000);
    animal.setLactationNumber(1);
    animal.setNaisIdMother(276000000000888ULL);
    animal.setCalvingEase(1);
    animal.setDestinationOfCalf(3);
    animal.setBreed(12);
    animal.setReasonOfLeaving(2);
}

template <typename Animal> void compareToHeader(const Animal& animal, const animalHeader_t& header)
{
    // Each side is cast to the getter's type because QCOMPARE needs both arguments of one type;
    // flags are left to the callers, which check the single booleans.
    QCOMPARE(animal.getGender(), int(header.gender));
    QCOMPARE(animal.getRfidID(), quint64(header.rfidID));
    QCOMPARE(animal.getLocation(), uint(header.location));
    QCOMPARE(animal.getDateOfBirth(), uint(header.dateOfBirth));
    QCOMPARE(animal.getGroupID(), uint(header.group));
    QCOMPARE(animal.getVisualID(), uint(header.visualId));
    QCOMPARE(animal.getAnimalType(), int(header.animalType));
    QCOMPARE(animal.getBirthType(), int(header.birthType));
    QCOMPARE(animal.getNaisId(), quint64(header.naisId));
    QCOMPARE(animal.getTimestampAlarm(), uint(header.timestampAlarm));
    QCOMPARE(animal.getTimestampWatch(), uint(header.timestampWatch));
    QCOMPARE(animal.getDateOfLastCalving(), uint(header.dateOfLastCalving));
    QCOMPARE(animal.getLactationNumber(), quint8(header.lactationNumber));
    QCOMPARE(animal.getNaisIdMother(), quint64(header.naisIdMother));
    QCOMPARE(animal.getCalvingEase(), int(header.calvingEase));
    QCOMPARE(animal.getDestinationOfCalf(), int(header.destinationOfCalf));
    QCOMPARE(animal.getBreed(), int(header.breed));
    QCOMPARE(animal.getReasonOfLeaving(), int(header.reasonOfLeaving));
}

bool sameHeader(const animalHeader_t& left, const animalHeader_t& right)
{
    // Compares each named field, flags included, so equality rests on these values alone and bytes
    // outside the listed fields play no part.
    return left.gender == right.gender && left.rfidID == right.rfidID && left.location == right.location
           && left.dateOfBirth == right.dateOfBirth && left.group == right.group && left.visualId == right.visualId
           && left.animalType == right.animalType && left.birthType == right.birthType && left.flags == right.flags
           && left.naisId == right.naisId && left.timestampAlarm == right.timestampAlarm
           && left.timestampWatch == right.timestampWatch && left.dateOfLastCalving == right.dateOfLastCalving
           && left.lactationNumber == right.lactationNumber && left.naisIdMother == right.naisIdMother
           && left.calvingEase == right.calvingEase && left.destinationOfCalf == right.destinationOfCalf
           && left.breed == right.breed && left.reasonOfLeaving == right.reasonOfLeaving;
}

} // namespace

class TestTargetConverter : public QObject
{
    Q_OBJECT

private slots:
    void genderToString_data();
    void genderToString();
    void toAnimalHeaderTakesEveryField();
    void toAnimalHeaderCutsToDeviceWidths();
    void herdeUpdateKeepsDeviceOwnedFields_data();
    void herdeUpdateKeepsDeviceOwnedFields();
    void herdeUpdateKeepsDeviceIdsTheSourceLacks_data();
    void herdeUpdateKeepsDeviceIdsTheSourceLacks();
    void herdeUpdateTakesTheStatusFlagsItsOriginStates_data();
    void herdeUpdateTakesTheStatusFlagsItsOriginStates();
    void herdeUpdateKeepsDetailsTheSourceLacks_data();
    void herdeUpdateKeepsDetailsTheSourceLacks();
    void tevikUpdateTakesOnlyTransponderAndVisualId_data();
    void tevikUpdateTakesOnlyTransponderAndVisualId();
    void tevikUpstreamUpdate();
    void tevikUpstreamUpdateOfEqualAnimalKeepsMark();
    void tevikUpstreamKeepsOwnNationalId();
    void herdeUpstreamTakesOnlyVisualId();
    void headerToAnimal();
    void datasetAndRating();
    void ratingOverDeviceMeasurement();
    void findDeviceAnimal_data();
    void findDeviceAnimal();

private:
    // One converter object serves every test slot, and no slot configures it.
    TargetConverter converter;
};

void TestTargetConverter::genderToString_data()
{
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("text");
    // Only 0 and 1 get letters and 2 and 3 the question mark; any other value, negative or larger,
    // gives a null string.
    QTest::newRow("male") << 0 << "M";
    QTest::newRow("female") << 1 << "F";
    QTest::newRow("2") << 2 << "?";
    QTest::newRow("3") << 3 << "?";
    QTest::newRow("4") << 4 << QString();
    QTest::newRow("-1") << -1 << QString();
    // 258 has 2 in its low byte but still gives a null string, so the whole int is judged, not a
    // cut byte.
    QTest::newRow("258 (2 in its low byte)") << 258 << QString();
}

void TestTargetConverter::genderToString()
{
    QFETCH(int, gender);
    QFETCH(QString, text);
    QCOMPARE(TargetConverter::genderToString(gender), text);
}

void TestTargetConverter::toAnimalHeaderTakesEveryField()
{
    AnimalDataTevik animal;
    fillDistinct(animal);
    // fillDistinct plus fever leaves registered, dry, control and fever set on the source, and all
    // four must reach the header's flags.
    animal.setIsFever(true);
    const animalHeader_t header = converter.toAnimalHeader(animal);

    QCOMPARE(int(header.gender), 0);
    QCOMPARE(quint64(header.rfidID), 982000000000222ULL);
    QCOMPARE(uint(header.location), 7u);
    QCOMPARE(uint(header.dateOfBirth), 1585785600u);
    QCOMPARE(uint(header.group), 8u);
    QCOMPARE(uint(header.visualId), 20u);
    QCOMPARE(int(header.animalType), 1);
    QCOMPARE(int(header.birthType), 0);
    QCOMPARE(int(header.flags),
             int(AnimalHeader::flagMask(AnimalHeader::isControl) | AnimalHeader::flagMask(AnimalHeader::isFever)
                 | AnimalHeader::flagMask(AnimalHeader::isRegistered) | AnimalHeader::flagMask(AnimalHeader::isDry)));
    QCOMPARE(quint64(header.naisId), 276000000000222ULL);
    // Alarm and watch times are the device's own.
    QCOMPARE(uint(header.timestampAlarm), 0u);
    QCOMPARE(uint(header.timestampWatch), 0u);
    QCOMPARE(uint(header.dateOfLastCalving), 1510000000u);
    QCOMPARE(int(header.lactationNumber), 1);
    QCOMPARE(quint64(header.naisIdMother), 276000000000888ULL);
    QCOMPARE(int(header.calvingEase), 1);
    QCOMPARE(int(header.destinationOfCalf), 3);
    QCOMPARE(int(header.breed), 12);
    QCOMPARE(int(header.reasonOfLeaving), 2);

    // A fresh Herde animal carrying only the other four flags maps each to its own bit, with no
    // further bits set.
    AnimalDataHerde flagged;
    flagged.setIsAlarm(true);
    flagged.setIsWatch(true);
    flagged.setIsPerished(true);
    flagged.setIsRegistrationNoticePending(true);
    QCOMPARE(int(converter.toAnimalHeader(flagged).flags),
             int(AnimalHeader::flagMask(AnimalHeader::isAlarm) | AnimalHeader::flagMask(AnimalHeader::isWatch)
                 | AnimalHeader::flagMask(AnimalHeader::isPerished)
                 | AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending)));
}

void TestTargetConverter::toAnimalHeaderCutsToDeviceWidths()
{
    AnimalDataHerde animal;
    // Values wider than the device fields keep their low bits: gender 0x102 becomes 2, breed
    // 0x12345 becomes 0x2345, calving ease 0x1FF becomes 0xFF; a negative animal type instead ends
    // as 0, not as its low byte.
    animal.setAnimalType(-1);
    animal.setGender(0x102);
    animal.setBreed(0x12345);
    animal.setCalvingEase(0x1FF);
    const animalHeader_t header = converter.toAnimalHeader(animal);
    QCOMPARE(int(header.animalType), 0);
    QCOMPARE(int(header.gender), 2);
    QCOMPARE(int(header.breed), 0x2345);
    QCOMPARE(int(header.calvingEase), 0xFF);

    // 254 passes unchanged, so the 0 above is no cap on large values.
    animal.setAnimalType(254);
    QCOMPARE(int(converter.toAnimalHeader(animal).animalType), 254);
}

void TestTargetConverter::herdeUpdateKeepsDeviceOwnedFields_data()
{
    QTest::addColumn<int>("visualIdDirection");
    QTest::addColumn<uint>("visualId");
    // The visual ID changes only under direction 2, where the source's 20 replaces the device's
    // 10; directions 0 and 1 keep 10.
    QTest::newRow("no change") << 0 << 10u;
    QTest::newRow("upstream") << 1 << 10u;
    QTest::newRow("downstream") << 2 << 20u;
}

void TestTargetConverter::herdeUpdateKeepsDeviceOwnedFields()
{
    QFETCH(int, visualIdDirection);
    QFETCH(uint, visualId);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataHerde animal;
    fillDistinct(animal);

    // The update writes straight into the record the builder holds, and getAnimalInfo reads it
    // back.
    QVERIFY(converter.updateDeviceHeader(animal, record, visualIdDirection));

    const animalHeader_t stored = record->getAnimalInfo();
    // The source's identity and detail values replace the device's, even where the source holds 0,
    // as gender and birth type do here.
    QCOMPARE(int(stored.gender), 0);
    QCOMPARE(quint64(stored.rfidID), 982000000000222ULL);
    QCOMPARE(quint64(stored.naisId), 276000000000222ULL);
    QCOMPARE(uint(stored.dateOfBirth), 1585785600u);
    QCOMPARE(int(stored.animalType), 1);
    QCOMPARE(int(stored.birthType), 0);
    QCOMPARE(uint(stored.dateOfLastCalving), 1510000000u);
    QCOMPARE(int(stored.lactationNumber), 1);
    QCOMPARE(quint64(stored.naisIdMother), 276000000000888ULL);
    QCOMPARE(int(stored.calvingEase), 1);
    QCOMPARE(int(stored.destinationOfCalf), 3);
    QCOMPARE(int(stored.breed), 12);
    QCOMPARE(int(stored.reasonOfLeaving), 2);
    QCOMPARE(uint(stored.visualId), visualId);
    // Location, group, alarm and watch stay the device's; of the flags only bits 4 to 7 come from the source:
    // the device's alarm and watch stay, its control bit is not taken, perished is cleared, registered and dry set.
    QCOMPARE(uint(stored.location), 5u);
    QCOMPARE(uint(stored.group), 6u);
    QCOMPARE(uint(stored.timestampAlarm), 1585700000u);
    QCOMPARE(uint(stored.timestampWatch), 1585710000u);
    QCOMPARE(int(stored.flags),
             int(AnimalHeader::flagMask(AnimalHeader::isAlarm) | AnimalHeader::flagMask(AnimalHeader::isWatch)
                 | AnimalHeader::flagMask(AnimalHeader::isRegistered) | AnimalHeader::flagMask(AnimalHeader::isDry)));
    QVERIFY(record->getBooleanValue(AnimalHeader::isAlarm));
}

void TestTargetConverter::herdeUpdateKeepsDeviceIdsTheSourceLacks_data()
{
    QTest::addColumn<quint64>("rfidID");
    QTest::addColumn<quint64>("naisId");
    QTest::addColumn<quint64>("storedRfid");
    QTest::addColumn<quint64>("storedNaisId");
    const quint64 deviceRfid = 982000000000111ULL;
    const quint64 deviceNais = 276000000000111ULL;
    // Each ID is handled on its own: an ID of 0 in the source keeps the device's, while a non-zero
    // one replaces it.
    QTest::newRow("neither ID") << quint64(0) << quint64(0) << deviceRfid << deviceNais;
    QTest::newRow("national ID only") << quint64(0) << 276000000000222ULL << deviceRfid << 276000000000222ULL;
    QTest::newRow("transponder only") << 982000000000222ULL << quint64(0) << 982000000000222ULL << deviceNais;
}

// An import file or a registry without transponders must not wipe the device's.
void TestTargetConverter::herdeUpdateKeepsDeviceIdsTheSourceLacks()
{
    QFETCH(quint64, rfidID);
    QFETCH(quint64, naisId);
    QFETCH(quint64, storedRfid);
    QFETCH(quint64, storedNaisId);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataHerde animal;
    fillDistinct(animal);
    animal.setRfidID(rfidID);
    animal.setNaisId(naisId);

    QVERIFY(converter.updateDeviceHeader(animal, record, 2));

    QCOMPARE(quint64(record->getAnimalInfo().rfidID), storedRfid);
    QCOMPARE(quint64(record->getAnimalInfo().naisId), storedNaisId);
}

void TestTargetConverter::herdeUpdateTakesTheStatusFlagsItsOriginStates_data()
{
    QTest::addColumn<bool>("fromRegistry");
    QTest::addColumn<bool>("sourceDry");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("dry");
    // The device animal has a pending notice and is dry; the source never holds a pending notice.
    QTest::newRow("import file, no drying date") << false << false << true << false;
    // For an import file the device's pending notice survives and dry follows the source, cleared
    // in the first row and kept in the second; for a registry row the notice is cleared and the
    // device's dry flag stays although the source is not dry.
    QTest::newRow("import file, drying date") << false << true << true << true;
    QTest::newRow("registry row") << true << false << false << true;
}

// The import file knows nothing of the device's notices (a later csv-geburt must still find the birth), the
// registry nothing of drying off.
void TestTargetConverter::herdeUpdateTakesTheStatusFlagsItsOriginStates()
{
    QFETCH(bool, fromRegistry);
    QFETCH(bool, sourceDry);
    QFETCH(bool, pending);
    QFETCH(bool, dry);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = distinctHeader();
    // The record gets pending and dry on top of distinctHeader's alarm, watch and perished, so
    // every flag has a known starting value.
    header.flags |=
        AnimalHeader::flagMask(AnimalHeader::isRegistrationNoticePending) | AnimalHeader::flagMask(AnimalHeader::isDry);
    AnimalHeader* record = builder.add(1, header);
    AnimalDataHerde animal;
    fillDistinct(animal);
    animal.setIsDry(sourceDry);
    // Only the origin and the source's dry flag vary between rows; fillDistinct never sets the
    // pending notice.
    animal.setOrigin(fromRegistry ? AnimalDataHerde::Registry : AnimalDataHerde::ImportFile);

    QVERIFY(converter.updateDeviceHeader(animal, record, 2));

    QCOMPARE(record->getBooleanValue(AnimalHeader::isRegistrationNoticePending), pending);
    QCOMPARE(record->getBooleanValue(AnimalHeader::isDry), dry);
    // Registered and perished come from either source, alarm and watch stay the device's.
    QVERIFY(record->getBooleanValue(AnimalHeader::isRegistered));
    QVERIFY(!record->getBooleanValue(AnimalHeader::isPerished));
    QVERIFY(record->getBooleanValue(AnimalHeader::isAlarm));
    QVERIFY(record->getBooleanValue(AnimalHeader::isWatch));
}

void TestTargetConverter::herdeUpdateKeepsDetailsTheSourceLacks_data()
{
    QTest::addColumn<bool>("fromRegistry");
    QTest::newRow("import file") << false;
    QTest::newRow("registry row") << true;
}

// Neither the import file nor the registry rows carry every field: a field the source leaves at 0 must not
// erase the device's value.
void TestTargetConverter::herdeUpdateKeepsDetailsTheSourceLacks()
{
    QFETCH(bool, fromRegistry);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataHerde animal;
    // The source repeats the device's national ID, gender, birth date, types and visual ID and
    // leaves the transponder, location, group and every detail unset, so any change in the record
    // comes from a field wrongly overwritten.
    animal.setOrigin(fromRegistry ? AnimalDataHerde::Registry : AnimalDataHerde::ImportFile);
    animal.setNaisId(276000000000111ULL);
    animal.setGender(1);
    animal.setDateOfBirth(1585699200);
    animal.setAnimalType(2);
    animal.setBirthType(1);
    animal.setVisualID(10);

    QVERIFY(converter.updateDeviceHeader(animal, record, 2));

    animalHeader_t expected = distinctHeader();
    // Of the flags, the source states registered and perished (both false here).
    expected.flags &= ~AnimalHeader::flagMask(AnimalHeader::isPerished);
    // Under direction 2 the visual ID is taken too, but it equals the device's 10, so the whole
    // header must still match.
    QVERIFY(sameHeader(record->getAnimalInfo(), expected));

    // A source that holds the fields replaces the device's.
    animal.setCalvingEase(1);
    animal.setDestinationOfCalf(9);
    animal.setBreed(3);
    animal.setNaisIdMother(276000000000888ULL);
    animal.setLactationNumber(5);
    animal.setDateOfLastCalving(1600000000);
    animal.setReasonOfLeaving(13);
    // Set details now replace the device's, for example calving ease 4 becomes 1 and lactation
    // number 3 becomes 5.
    QVERIFY(converter.updateDeviceHeader(animal, record, 2));
    const animalHeader_t stored = record->getAnimalInfo();
    QCOMPARE(int(stored.calvingEase), 1);
    QCOMPARE(int(stored.destinationOfCalf), 9);
    QCOMPARE(int(stored.breed), 3);
    QCOMPARE(quint64(stored.naisIdMother), 276000000000888ULL);
    QCOMPARE(int(stored.lactationNumber), 5);
    QCOMPARE(uint(stored.dateOfLastCalving), 1600000000u);
    QCOMPARE(int(stored.reasonOfLeaving), 13);
}

void TestTargetConverter::tevikUpdateTakesOnlyTransponderAndVisualId_data()
{
    QTest::addColumn<quint64>("rfidID");
    QTest::addColumn<int>("visualIdDirection");
    QTest::addColumn<quint64>("storedRfid");
    QTest::addColumn<uint>("storedVisualId");
    // A Tevik source changes the record only through a non-zero transponder and, under direction
    // 2, the visual ID; every other fillDistinct value, flags included, is ignored.
    QTest::newRow("transponder, no visual ID")
        << quint64(982000000000222ULL) << 1 << quint64(982000000000222ULL) << 10u;
    QTest::newRow("no transponder, visual ID") << quint64(0) << 2 << quint64(982000000000111ULL) << 20u;
    QTest::newRow("neither") << quint64(0) << 0 << quint64(982000000000111ULL) << 10u;
}

void TestTargetConverter::tevikUpdateTakesOnlyTransponderAndVisualId()
{
    QFETCH(quint64, rfidID);
    QFETCH(int, visualIdDirection);
    QFETCH(quint64, storedRfid);
    QFETCH(uint, storedVisualId);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataTevik animal;
    fillDistinct(animal);
    animal.setRfidID(rfidID);

    QVERIFY(converter.updateDeviceHeader(animal, record, visualIdDirection));

    // Expected starts from the device header, so sameHeader fails if any other field moved.
    animalHeader_t expected = distinctHeader();
    expected.rfidID = storedRfid;
    expected.visualId = storedVisualId;
    QVERIFY(sameHeader(record->getAnimalInfo(), expected));
}

void TestTargetConverter::tevikUpstreamUpdate()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataTevik animal;
    fillDistinct(animal);
    // Without a national ID of its own the source may take the device's; one of its own is kept
    // (see tevikUpstreamKeepsOwnNationalId).
    animal.setNaisId(0);

    // Direction 1 copies the device's descriptive fields and visual ID into the Tevik animal,
    // returns true and marks it modified.
    QVERIFY(converter.updateUpstreamAnimal(*record, &animal, 1));

    QVERIFY(animal.isModified());
    QCOMPARE(animal.getNaisId(), 276000000000111ULL);
    QCOMPARE(animal.getVisualID(), 10u);
    QCOMPARE(animal.getAnimalType(), 2);
    QCOMPARE(animal.getBirthType(), 1);
    QCOMPARE(animal.getBreed(), 65535);
    QCOMPARE(animal.getCalvingEase(), 4);
    QCOMPARE(animal.getGender(), 1);
    QCOMPARE(animal.getNaisIdMother(), 276000000000999ULL);
    QCOMPARE(animal.getReasonOfLeaving(), 7);
    QCOMPARE(animal.getDestinationOfCalf(), 2);
    // Never taken upstream.
    QCOMPARE(animal.getRfidID(), 982000000000222ULL);
    QCOMPARE(animal.getLocation(), 7u);
    QCOMPARE(animal.getGroupID(), 8u);
    QCOMPARE(animal.getDateOfBirth(), 1585785600u);
    QVERIFY(animal.getIsRegistered());
    QVERIFY(!animal.getIsAlarm());
    QCOMPARE(animal.getTimestampAlarm(), 1600000000u);
    QCOMPARE(animal.getDateOfLastCalving(), 1510000000u);
    QCOMPARE(animal.getLactationNumber(), quint8(1));

    // Without the upstream visual-ID direction the feeder keeps its own number.
    AnimalDataTevik other;
    other.setVisualID(99);
    // The call still returns true; only the visual ID is held back under direction 2.
    QVERIFY(converter.updateUpstreamAnimal(*record, &other, 2));
    QCOMPARE(other.getVisualID(), 99u);
}

void TestTargetConverter::tevikUpstreamUpdateOfEqualAnimalKeepsMark()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataTevik animal;
    // headerToAnimal yields an animal already equal to the record, so the upstream update finds
    // nothing to change.
    QVERIFY(converter.headerToAnimal(*record, &animal));
    // The mark is cleared first, so the check below sees only what updateUpstreamAnimal sets.
    animal.setModified(false);
    QVERIFY(converter.updateUpstreamAnimal(*record, &animal, 1));
    QVERIFY(!animal.isModified());
}

void TestTargetConverter::tevikUpstreamKeepsOwnNationalId()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataTevik animal;
    QVERIFY(converter.headerToAnimal(*record, &animal));
    // A non-zero national ID on the source is neither overwritten by the device's nor counted as a
    // change.
    animal.setNaisId(276000000000555ULL);
    animal.setModified(false);
    QVERIFY(converter.updateUpstreamAnimal(*record, &animal, 1));
    QCOMPARE(animal.getNaisId(), 276000000000555ULL);
    QVERIFY(!animal.isModified());
}

void TestTargetConverter::herdeUpstreamTakesOnlyVisualId()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    AnimalHeader* record = builder.add(1, distinctHeader());
    AnimalDataHerde animal;
    fillDistinct(animal);
    animal.setNaisId(0);

    // For a Herde animal the call returns false in both directions, yet direction 1 still writes
    // the device's visual ID 10, while direction 2 leaves 20.
    QVERIFY(!converter.updateUpstreamAnimal(*record, &animal, 2));
    QCOMPARE(animal.getVisualID(), 20u);
    QVERIFY(!converter.updateUpstreamAnimal(*record, &animal, 1));
    QCOMPARE(animal.getVisualID(), 10u);
    // National ID 0, gender 0 and breed 12 stay the source's, so only the visual ID moves
    // upstream.
    QCOMPARE(animal.getNaisId(), 0ULL);
    QCOMPARE(animal.getGender(), 0);
    QCOMPARE(animal.getBreed(), 12);
}

void TestTargetConverter::headerToAnimal()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = distinctHeader();
    header.flags = 0xA5; // control, fever, perished, dry
    AnimalHeader* record = builder.add(1, header);

    AnimalDataTevik animal;
    // compareToHeader covers the values; the flags are checked one by one below, and the animal
    // comes out new and unmodified.
    QVERIFY(converter.headerToAnimal(*record, &animal));
    compareToHeader(animal, header);
    QVERIFY(animal.getIsControl());
    QVERIFY(!animal.getIsAlarm());
    QVERIFY(animal.getIsFever());
    QVERIFY(!animal.getIsWatch());
    QVERIFY(!animal.getIsRegistered());
    QVERIFY(animal.getIsPerished());
    QVERIFY(!animal.getIsRegistrationNoticePending());
    QVERIFY(animal.getIsDry());
    QVERIFY(animal.isNew());
    QVERIFY(!animal.isModified());

    AnimalDataHerde herde;
    // headerToAnimal refuses a Herde animal with false, and its values stay apart from the
    // header's: visual ID 0 and gender 2 rather than 10 and 1.
    QVERIFY(!converter.headerToAnimal(*record, &herde));
    QCOMPARE(herde.getVisualID(), 0u);
    QCOMPARE(herde.getGender(), 2);
}

void TestTargetConverter::datasetAndRating()
{
    // The checks below show measurement's arguments in order: timestamp, temperature, weight, then
    // the appearance, feed, faeces and respiratory assessments.
    dataset_t dataset = B::measurement(1585700000, 3890, 35000, 255, 2, 4, 6);
    dataset.ratingTemperature = 8;
    dataset.next = 3;
    dataset.previous = 1;
    dataset.actualPosition = 2;
    dataset.mustBeWritten = true;

    // toRating returns a new object held by the caller, here in a unique_ptr; the rating starts as
    // not stored.
    std::unique_ptr<RatingDataTevik> rating(converter.toRating(dataset));
    QCOMPARE(int(rating->getTemperature()), 3890);
    QCOMPARE(rating->getTimestamp(), 1585700000u);
    QCOMPARE(rating->getWeight(), 35000);
    QCOMPARE(rating->getAppearanceAssessment(), 255);
    QCOMPARE(rating->getFeedAssessment(), 2);
    QCOMPARE(rating->getFaecesAssessment(), 4);
    QCOMPARE(rating->getRespiratoryAssessment(), 6);
    QCOMPARE(rating->getRatingTemperature(), 8);
    QVERIFY(!rating->isStored());

    // Back to the device: the store places the measurement, so links, slot and write mark stay 0.
    const dataset_t back = converter.toDataset(*rating);
    QCOMPARE(int(back.temperature), 3890);
    QCOMPARE(uint(back.timestamp), 1585700000u);
    QCOMPARE(int(back.bodyWeight), 35000);
    QCOMPARE(int(back.appearanceAssessment), 255);
    QCOMPARE(int(back.feedAssessment), 2);
    QCOMPARE(int(back.faecesAssessment), 4);
    QCOMPARE(int(back.respiratoryAssessment), 6);
    QCOMPARE(int(back.ratingTemperature), 8);
    QCOMPARE(int(back.next), 0);
    QCOMPARE(int(back.previous), 0);
    QCOMPARE(int(back.actualPosition), 0);
    QVERIFY(!back.mustBeWritten);

    RatingData wide;
    wide.setAppearanceAssessment(0x102);
    wide.setWeight(-1);
    // A plain RatingData converts too: appearance 0x102 keeps its low byte 2, while weight -1
    // survives as -1.
    const dataset_t cut = converter.toDataset(wide);
    QCOMPARE(int(cut.appearanceAssessment), 2);
    QCOMPARE(int(cut.bodyWeight), -1);
}

// At equal timestamps the source's rating replaces each value it holds and keeps the device's where it has none.
void TestTargetConverter::ratingOverDeviceMeasurement()
{
    const dataset_t device = B::measurement(1585700000, 3850, 40000, 1, 2, 4, 6);
    RatingData temperatureOnly;
    temperatureOnly.setTimestamp(1585700000);
    temperatureOnly.setTemperature(3900);
    temperatureOnly.setRatingTemperature(4);
    // A rating holding only temperature and rating temperature replaces those two and keeps the
    // device's weight 40000 and assessments 1, 2, 4 and 6.
    dataset_t merged = converter.toDatasetOver(temperatureOnly, device);
    QCOMPARE(int(merged.temperature), 3900);
    QCOMPARE(int(merged.ratingTemperature), 4);
    QCOMPARE(int(merged.bodyWeight), 40000);
    QCOMPARE(int(merged.appearanceAssessment), 1);
    QCOMPARE(int(merged.feedAssessment), 2);
    QCOMPARE(int(merged.faecesAssessment), 4);
    QCOMPARE(int(merged.respiratoryAssessment), 6);

    RatingDataTevik full;
    full.setTimestamp(1585700000);
    full.setWeight(41000);
    full.setAppearanceAssessment(2);
    full.setFeedAssessment(4);
    full.setFaecesAssessment(6);
    full.setRespiratoryAssessment(1);
    // With no temperature set on the source, the device's 3850 stays while weight and all four
    // assessments come from the source.
    merged = converter.toDatasetOver(full, device);
    QCOMPARE(int(merged.temperature), 3850);
    QCOMPARE(int(merged.bodyWeight), 41000);
    QCOMPARE(int(merged.appearanceAssessment), 2);
    QCOMPARE(int(merged.feedAssessment), 4);
    QCOMPARE(int(merged.faecesAssessment), 6);
    QCOMPARE(int(merged.respiratoryAssessment), 1);
    QCOMPARE(uint(merged.timestamp), 1585700000u);
}

void TestTargetConverter::findDeviceAnimal_data()
{
    QTest::addColumn<quint64>("naisId");
    QTest::addColumn<quint64>("rfidID");
    QTest::addColumn<uint>("visualId");
    // A known national ID decides, even against a transponder that belongs to animal 2, as the
    // next row shows.
    QTest::newRow("national ID") << quint64(276000000000001ULL) << quint64(0) << 1u;
    QTest::newRow("national ID before transponder") << quint64(276000000000001ULL) << quint64(222) << 1u;
    // An unknown national ID falls back to the transponder only when the animal holding it has no
    // national ID.
    QTest::newRow("unknown national ID, transponder of an animal without one")
        << quint64(276000000000009ULL) << quint64(222) << 2u;
    // Transponders are reused: an animal with another national ID is another animal.
    QTest::newRow("unknown national ID, transponder of an animal with another one")
        << quint64(276000000000009ULL) << quint64(111) << 0u;
    // With no national ID in the source, the transponder finds animal 1 although that animal has
    // one.
    QTest::newRow("no national ID, transponder of an animal with one") << quint64(0) << quint64(111) << 1u;
    QTest::newRow("transponder only") << quint64(0) << quint64(222) << 2u;
    // Zero for both IDs finds nothing, although animal 4 has neither ID.
    QTest::newRow("neither ID") << quint64(0) << quint64(0) << 0u;
    QTest::newRow("unknown national ID") << quint64(276000000000009ULL) << quint64(0) << 0u;
    QTest::newRow("unknown IDs") << quint64(276000000000009ULL) << quint64(999) << 0u;
}

// Device animals without national ID or without transponder exist: an ID of 0 must not find them.
void TestTargetConverter::findDeviceAnimal()
{
    QFETCH(quint64, naisId);
    QFETCH(quint64, rfidID);
    QFETCH(uint, visualId);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkdir("animals"));
    // The current directory and both global directories are saved, pointed at the temporary tree
    // for the device, and restored after the inner block.
    const QString previousCurrent = QDir::currentPath();
    const QString previousWork = workDirectory;
    const QString previousAnimals = animalsDirectory;
    QDir::setCurrent(work.path());
    workDirectory = work.path();
    animalsDirectory = QDir(work.path()).filePath("animals");

    {
        // The device lives in an inner block, so it is destroyed before the directories are
        // restored.
        QuorvelDataSource device;
        const struct
        {
            quint64 nais;
            quint64 rfid;
            uint visual;
        } animals[] = {{276000000000001ULL, 111, 1}, {0, 222, 2}, {276000000000003ULL, 0, 3}, {0, 0, 4}};
        for (const auto& entry : animals) {
            animalHeader_t header = B::emptyHeader();
            header.naisId = entry.nais;
            header.rfidID = entry.rfid;
            header.visualId = entry.visual;
            // addAnimal reports success with a positive result.
            QVERIFY(device.addAnimal(header) > 0);
        }

        AnimalDataTevik tevik;
        tevik.setNaisId(naisId);
        tevik.setRfidID(rfidID);
        AnimalDataHerde herde;
        herde.setNaisId(naisId);
        herde.setRfidID(rfidID);
        // found is preset to the opposite of the expected result, so the check proves that
        // findDeviceAnimal wrote it.
        bool found = visualId == 0;
        AnimalHeader* fromTevik = converter.findDeviceAnimal(&found, &device, tevik);
        QCOMPARE(found, visualId != 0);
        found = visualId == 0;
        AnimalHeader* fromHerde = converter.findDeviceAnimal(&found, &device, herde);
        QCOMPARE(found, visualId != 0);
        if (visualId == 0) {
            QVERIFY(fromTevik == nullptr);
            QVERIFY(fromHerde == nullptr);
        } else {
            QVERIFY(fromTevik != nullptr);
            QCOMPARE(fromTevik->getUINT32Value(AnimalHeader::visualId), visualId);
            // Both source types must resolve to the very same record pointer.
            QVERIFY(fromHerde == fromTevik);
        }
    }

    QDir::setCurrent(previousCurrent);
    workDirectory = previousWork;
    animalsDirectory = previousAnimals;
}

QTEST_GUILESS_MAIN(TestTargetConverter)
#include "tst_targetconverter.moc"
