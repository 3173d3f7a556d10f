#pragma once

#include <QObject>

#include <vector>

class AnimalHeader;

// Random device animals with measurement histories, stored as animal files in the store's animals directory, so
// that the JSON export can be tried without a device. The sequence is the same in every run.
class MockDataSource : public QObject
{
    Q_OBJECT

public:
    static const quint64 firstIdentifier = 276000300000001ULL;

    MockDataSource(uint animals, uint ratingsPerAnimal, uint idOffset, QObject* parent);
    ~MockDataSource() override;

    // The records in creation order; they stay owned by the mock.
    std::vector<AnimalHeader*> getAnimals() const;

    // Temperature class of a generated measurement. The mock's own limits, not the device's thresholds.
    static int temperatureClass(int temperature);

private:
    void generate(uint animals, uint ratingsPerAnimal, uint idOffset);
    void deleteRecords();

    std::vector<AnimalHeader*> records;
};
