#pragma once

#include <QString>

class DataSourceFilter;
class QCommandLineParser;
class Synchronizer;

// The HI-Tier road of hi-tier-import, the only action that goes on in the event loop: the premises ID, then the
// login and the query, whose outcome arrives in the Synchronizer's slots hitRestSlot and hitRestSlotE; the answer
// is then imported onto the device.
class HiTierImport
{
public:
    // The login and the data sources it creates have the synchronizer as their parent.
    HiTierImport(const QCommandLineParser& parser, Synchronizer* synchronizer);

    // Takes the premises ID: the test premises in test mode, else the device's, checked. Answers the exit code.
    int prepare();
    // Starts the login and the query for the premises ID that prepare() took.
    void start();
    // The answer's animals, filtered, merged onto the device. Answers the exit code.
    int importAnswer(const QString& json);
    // The exit code of the end the login reports instead of an answer.
    static int exitCodeOf(qlonglong errorCode);

private:
    DataSourceFilter filter() const;

    const QCommandLineParser& parser;
    Synchronizer* synchronizer;
    quint64 premisesId = 0;

    // The sex selections of the HI-Tier filter: the animals' gender codes, or both options given.
    enum { maleSelected = 0, femaleSelected = 1, bothSexesSelected = 3 };
};
