#pragma once

#include "device/animalheader.h"
#include "device/animals.h"
#include "device/calfderegistrations.h"
#include "device/pendingwriteback.h"
#include "device/preparedherd.h"
#include "model/rapidjson.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSaveFile>
#include <QSerialPort>
#include <QString>
#include <QVector>

#include <vector>

// The serial port the device session opens; set by the engine before the session is created. Warnings that
// name the port name this text.
extern QString serialPortName;

// Formats at most 255 characters and hands them to the session's port without waiting for them to be written.
// The print callback of the herd store's and the calf table's import printers; only used while the session
// exists.
int devicePrintf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// The one channel to the Quorvel device: the serial session with its JSON commands, and the in-memory mirror of
// the device's store (the herd store, the calf table and an index of the animal records for lookups).
class QuorvelDataSource : public QObject
{
    Q_OBJECT

public:
    // What the port search needs to know of one serial port of the system.
    struct PortDescription
    {
        QString systemLocation;
        quint16 vendorId = 0;
        quint16 productId = 0;
    };

    // Keeps track of the braces of an answer outside its JSON strings, over any number of chunks. Line feeds
    // must already be removed from the bytes handed in (the device breaks long strings with raw line feeds).
    struct AnswerFraming
    {
        qint64 openingBraces = 0;
        qint64 closingBraces = 0;
        bool insideString = false;
        bool escapePending = false;

        void scan(const char* data, qsizetype length);
        bool isComplete() const { return openingBraces > 0 && openingBraces == closingBraces; }
    };

    static const quint16 deviceVendorId = 0x0483;
    static const quint16 deviceProductId = 0x5740;
    // An answer larger than this is refused as not received completely (2000 animals need far less).
    static const qint64 maximumAnswerSize = 64 * 1024 * 1024;
    static const int devicePrintfMaximumLength = 255;
    // The most of an answer that a parse-failure warning shows; the whole answer is in the traffic trace.
    static const int maximumLoggedAnswerSize = 1024;

    // What connectDevice ended with.
    struct ConnectCode
    {
        enum Value : qint8 { Connected = 0, NoAnswer = -1 };
    };
    // What a read of the device's files ended with (exportAnimalData, exportCalfDeregistrationsData,
    // exportData). The engine ends the run with 200 + the code.
    struct ReadCode
    {
        enum Value : qint8 {
            Success = 0,
            PortNotOpen = 1,
            // No answer, an answer cut short or one that does not parse.
            NoAnswer = 2,
            CalfTableNotAnObject = 4,
            AnimalIdMissing = 5,
            // An animal or the calf table without its data, or with data that does not load.
            DataNotLoaded = 6,
            AnimalListMissing = 7
        };
    };
    // What the write-back ended with (importAnimalData, importCalfDeregistrationsData, importData and their
    // steps). The engine ends the run with 600 + the code.
    struct WriteCode
    {
        enum Value : qint8 {
            Success = 0,
            PortNotOpen = 11,
            // An animal could not be prepared or the herd exceeds the device's maximum (nothing was sent), or an
            // animal was not written in time or not confirmed by the device.
            AnimalNotWritten = 12,
            ImportNotStarted = 13,
            CalfTablePortNotOpen = 21,
            // The calf table did not leave the port in time, although the device confirmed it.
            CalfTableNotDrained = 22,
            // The calf table could not be prepared (nothing was sent), or the device did not confirm it.
            CalfTableNotWritten = 23
        };
    };

    static QuorvelDataSource* instance();
    static void destroyInstance();

    static QString findSerialPort();
    // The system location of the last port in the list with the device's USB ids, or an empty text.
    static QString selectDevicePort(const QVector<PortDescription>& ports);
    // True when "successful" stands in the text without a letter directly before it.
    static bool reportsSuccess(const QString& text);
    // Removes every line feed; carriage returns stay.
    static QByteArray withoutLineFeeds(const QByteArray& chunk);

    explicit QuorvelDataSource(QObject* parent = nullptr);
    ~QuorvelDataSource() override;

    qint8 connectDevice();
    void writeData(const QByteArray& data, bool waitForWritten);
    bool readJsonObject(rapidjson::Document& answer, int timeoutMs);
    bool sendCommand(const QByteArray& request, rapidjson::Document& answer, int timeoutMs);

    AnimalHeader* firstAnimal(bool* ok);
    AnimalHeader* nextAnimal(bool* ok);
    AnimalHeader* currentAnimal(bool* ok);
    AnimalHeader* previousAnimal(bool* ok);
    AnimalHeader* findAnimalByRfid(bool* found, quint64 rfidID);
    AnimalHeader* findAnimalByNaisId(bool* found, quint64 naisId);
    AnimalHeader* findAnimalByInternalId(bool* found, int animalId);
    bool deleteAnimal(uint animalId);
    int addAnimal(animalHeader_t header);
    void rebuildAnimalIndex();
    quint16 numberOfAnimals();
    CalfDeregistrationsRow* findCalfDeregistrationsRow(bool* found, quint16 year);
    int addCalfDeregistrationsRow(int year, int deregistrations, int deaths);
    int updateCalfDeregistrationsRow(quint16 index, int year, int deregistrations, int deaths);

    uint getSystemTime(bool* ok);
    bool setSystemTime(uint secs);
    int maxRowsAnimalData(bool* ok);
    quint64 getPremisesId(bool* ok);
    void exportTemperatureThresholds(bool* ok);
    bool resetPendingBirthAnnouncements();
    bool resetPendingPurchasedNotices();

    qint8 exportAnimalData();
    qint8 exportCalfDeregistrationsData();
    qint8 exportData();
    qint8 importAnimalData();
    qint8 importCalfDeregistrationsData();
    // The whole write-back: the herd is prepared and checked first, and nothing is sent when any part of it cannot
    // be (AnimalNotWritten for an animal or a herd the device has no room for, CalfTableNotWritten for the calf
    // table); the device empties its store only when everything can follow.
    qint8 importData();
    // The write-back's two steps. Preparing reads every file of the working directory once; sending writes the
    // prepared texts as they are: startAnimalImport, each animal, then the calf table.
    // With `kept`, each animal's text is written there as it is made and dropped from memory, and sending reads it
    // back from there (the write-back of a full device holds one text at a time).
    qint8 prepareWriteBack(PreparedHerd* herd, PendingWriteBack* kept = nullptr);
    qint8 sendWriteBack(const PreparedHerd& herd, const PendingWriteBack* kept = nullptr);

    // The device's identity: the devID answer of the connection and the premises ID, asked once per run.
    DeviceIdentity identity();
    // Puts an animal of a pending write-back back into the store under its own id, with its file and
    // measurements; an Animals::LoadResult.
    int restoreAnimal(quint32 animalId, const QByteArray& transportText);

public slots:
    void processReadyRead();

private:
    bool waitUntilWritten(int timeoutMs);
    // Every request goes out through here: what is still waiting on the line is dropped before it.
    void sendRequest(const QByteArray& request);
    bool waitForAnswerBytes(int timeoutMs);
    // Lets closely following pieces of an answer gather, then fetches everything the driver holds.
    void collectBatch(QElapsedTimer& sinceLastBatch, qint64 lastBatchSize, int intervalMs);
    static void appendWithoutLineFeeds(QByteArray& buffer, const QByteArray& chunk);
    static QString loggedAnswer(const QByteArray& answer);
    // Reads what the port holds and copies it to the receive trace.
    QByteArray takeReceivedBytes();
    void discardWaitingInput();
    void discardLateAnswer();
    void raiseDataTerminalReady();
    bool requestObject(const QByteArray& request, int timeoutMs, rapidjson::Document& answer,
                       const char* invalidAnswerWarning);
    bool rootIsObject(const rapidjson::Document& answer, const char* invalidAnswerWarning);
    bool addExportedAnimals(const rapidjson::Value& animalList, qint8* code);
    qint8 prepareAnimals(PreparedHerd* herd, PendingWriteBack* kept = nullptr);
    qint8 reportHerdNotKept(const PendingWriteBack& kept, const QString& problem);
    qint8 prepareCalfTable(PreparedHerd* herd);
    qint8 checkHerdFitsDevice(const PreparedHerd& herd);
    qint8 sendAnimals(const PreparedHerd& herd, const PendingWriteBack* kept);
    qint8 sendAnimal(const PreparedHerd::Animal& animal, const PendingWriteBack* kept, qint64* sendMs,
                     qint64* receiveMs);
    qint8 sendCalfTable(const PreparedHerd& herd);

    Animals animals;
    CalfDeregistrations calfDeregistrations;
    QSerialPort* serialPort;
    std::vector<AnimalHeader*> animalIndex;
    QSaveFile* rxTrace;
    QSaveFile* txTrace;
    // The command word of the last request, which the warnings about its answer name.
    QByteArray lastCommand;
    // The devID answer as the device sent it (compact JSON), and the identity once it is known.
    QByteArray devIdAnswer;
    DeviceIdentity knownIdentity;
    bool identityKnown = false;
};
