#pragma once

#include <QString>

class HiTierImport;
class QCommandLineParser;
class QObject;

// The handler of each row of the action table. Each runs once the device is ready as its row asks, reads its
// options from the parsed command line and answers the run's exit code, or continuesInEventLoop when the run goes
// on in a slot of the event loop.
class ActionHandlers
{
public:
    static constexpr int continuesInEventLoop = -1;

    // The data sources and sinks the handlers create have the owner as their parent.
    ActionHandlers(const QCommandLineParser& parser, QObject* owner, HiTierImport& hiTierImport);

    int runTevik();
    int runCsv();
    int runCsvGeburt();
    int runCsvZugang();
    int runJson();
    int runJsonImport();
    int runJsonSync();
    int runJsonExport();
    int runMock();
    int runHiTierImport();

private:
    int importHerdePlusFile();
    QString targetDir() const;

    const QCommandLineParser& parser;
    QObject* owner;
    HiTierImport& hiTierImport;
};
