#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

struct Action;

// The command line of a run: the action word with the options of that action and the two common ones, the help
// and the version. The texts belong to the Synchronizer's translation.
class CommandLine
{
public:
    CommandLine();

    // The row of the action to run with every option of it parsed, or nullptr when the parser has answered
    // itself (help, version, a command-line error, no or an unknown action) and the process ends with *endCode.
    const Action* read(int* endCode);

    const QCommandLineParser& parser() const { return commandLineParser; }
    bool syncTimeRequested() const;
    // The port given with --quorvel-port, empty when the device is to be searched.
    QString quorvelPort() const;

    // The option declarations of the action table's rows.
    void declareTevikOptions();
    void declareCsvOptions();
    void declareJsonOptions();
    void declareJsonImportOptions();
    void declareJsonExportOptions();
    void declareMockOptions();
    void declareHiTierImportOptions();

private:
    void declareGeneralHelp();
    void addValueOption(const QStringList& names, const QString& description, const QString& valueName,
                        const QString& defaultValue);
    void addFlagOption(const QStringList& names, const QString& description, bool hidden = false);
    void addTargetDirOption(const QString& description);
    void showVersion();
    void showHelp();

    QCommandLineParser commandLineParser;
    QCommandLineOption syncTimeOption;
    QCommandLineOption quorvelPortOption;
};
