#pragma once

#include <QString>

#include <cstdint>

// The device-file code reaches storage only through these functions. The device's drive 0: is the run's
// working directory; animal files live in animalsDirectory. Every call opens, works and closes.

// Results of the file layer: Ok or one of the negative codes; reads and listings return a length or a count
// instead of Ok. -6 is not used.
namespace FileResult {
enum Code : int {
    Ok = 0,
    NotFound = -1,      // file missing (deleting) or not readable
    TooManyFiles = -1,  // getAnimalsId: more animal files than the capacity
    NoBackup = -1,      // restoreFilesFromBackup
    BadPosition = -2,   // offset not inside the file or position not settable
    BadFileName = -2,   // getAnimalsId: a file name whose id part is not a number
    NotWritable = -3,   // the file cannot be opened for writing; for the animal-id update also: no file
    AlreadyExists = -4, // createFile without overwrite
    RemoveFailed = -5,
    NoDirectory = -7 // the directory of a device path could not be created
};
} // namespace FileResult

// Set by the engine before the device session is built.
extern QString workDirectory;
extern QString animalsDirectory;

// The host path of a device path ("0://calfdreg") and a file name, or an empty text when the result would
// leave the working directory or the name is not a plain file name.
QString mapDevicePath(const char* devicePath, const char* fileName);

bool animalFileExists(uint32_t animalId);
bool fileExists(const char* devicePath, const char* fileName);

// Listing of the animal files ("*.bin" and "*.BIN"), in the file system's order.
int getAnimalsId(uint32_t* ids, uint16_t capacity);
uint16_t getNumberOfAnimalFiles();

// Reading: the result is the file's length; the bytes from offset on are copied only when the whole file fits
// into the capacity.
int getContentOfFile(uint32_t animalId, uint8_t* buffer, int capacity, uint32_t offset);
int getAnimalFileByIndex(uint8_t* buffer, int capacity, uint16_t position);
int readFile(const char* devicePath, const char* fileName, uint8_t* buffer, int capacity, uint32_t offset);

int createFile(uint32_t animalId, const uint8_t* data, uint32_t size, bool overwrite = false);
int createFile(const char* devicePath, const char* fileName, const uint8_t* data, uint32_t size,
               bool overwrite = false);

int updateContentOfFile(uint32_t animalId, uint32_t offset, const uint8_t* data, uint32_t length);
int updateContentOfFile(const char* devicePath, const char* fileName, uint32_t offset, const uint8_t* data,
                        uint32_t length);

int deleteAnimalFile(uint32_t animalId);
int deleteFile(const char* devicePath, const char* fileName);
int deleteAllAnimalFiles();

void sleepMs(uint32_t milliseconds);

// Storage here needs no preparation; these keep the device's protocol of preparing and scanning.
int initAnimalFiles();
int animalFilesAvailable();
int finishAnimalFilesScan();
int restoreFilesFromBackup();
