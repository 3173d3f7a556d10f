#include "device/filelayer.h"

QString workDirectory;
QString animalsDirectory;

QString mapDevicePath(const char*, const char*) { return QString(); }
bool animalFileExists(uint32_t) { return false; }
bool fileExists(const char*, const char*) { return false; }
int getAnimalsId(uint32_t*, uint16_t) { return 0; }
uint16_t getNumberOfAnimalFiles() { return 0; }
int getContentOfFile(uint32_t, uint8_t*, int, uint32_t) { return 0; }
int getAnimalFileByIndex(uint8_t*, int, uint16_t) { return 0; }
int readFile(const char*, const char*, uint8_t*, int, uint32_t) { return -1; }
int createFile(uint32_t, const uint8_t*, uint32_t, bool) { return -3; }
int createFile(const char*, const char*, const uint8_t*, uint32_t, bool) { return -3; }
int updateContentOfFile(uint32_t, uint32_t, const uint8_t*, uint32_t) { return -3; }
int updateContentOfFile(const char*, const char*, uint32_t, const uint8_t*, uint32_t) { return -3; }
int deleteAnimalFile(uint32_t) { return -1; }
int deleteFile(const char*, const char*) { return -1; }
int deleteAllAnimalFiles() { return 0; }
void sleepMs(uint32_t) {}
int initAnimalFiles() { return 0; }
int animalFilesAvailable() { return 1; }
int finishAnimalFilesScan() { return 0; }
int restoreFilesFromBackup() { return -1; }
