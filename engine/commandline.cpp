/*
 * Parses the command line in two passes around the action table. The first pass knows only the
 * general options and the action list, which is enough to find the action word. Then the row's
 * description takes the place of the action argument, the row's declaration adds its options and
 * the port option is added. The second pass parses again and now reports errors, version and help
 * for that action. The accessors read the parser after read has returned a row, and the add
 * helpers wrap QCommandLineOption with an optional default and the hidden flag.
 */
#include "engine/commandline.h"

#include "engine/action.h"
#include "model/exitcode.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

void printToStream(const QString& text, FILE* stream)
{
    // The text is converted to the local 8-bit encoding and flushed at once, because stdout and
    // stderr are written separately.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

// --sync-time is a general option and --quorvel-port is added for every action, so both are built
// once here. The port option shows its value as COMX in the help.
CommandLine::CommandLine()
    : syncTimeOption(QStringLiteral("sync-time"),
                     QCoreApplication::translate("Synchronizer", "Sync system time of Quorvel")),
      quorvelPortOption(QStringList{QStringLiteral("s"), QStringLiteral("quorvel-port")},
                        QCoreApplication::translate("Synchronizer", "Serial port associated with Quorvel"),
                        QStringLiteral("COMX"))
{
}

const Action* CommandLine::read(int* endCode)
{
    // These declarations stay in the parser for the second pass, so --help, --version and
    // --sync-time are known to every action.
    declareGeneralHelp();
    const QStringList arguments = QCoreApplication::arguments();
    // The result is ignored because the action's own options are not declared yet and would show
    // up as errors.
    commandLineParser.parse(arguments); // only the action word matters here; errors are reported by the second pass
    const QStringList positional = commandLineParser.positionalArguments();
    // With no positional argument the word is empty, so it matches no row and leads to version or
    // help below.
    const QString word = positional.isEmpty() ? QString() : positional.first();

    const Action* action = Action::find(word);
    if (action == nullptr) {
        // For an unknown or missing word, --version answers Success. Anything else, a plain --help
        // included, prints the general help and ends with RuntimeError.
        if (commandLineParser.isSet(QStringLiteral("version"))) {
            showVersion();
            *endCode = ExitCode::Success;
        } else {
            showHelp();
            *endCode = ExitCode::RuntimeError;
        }
        return nullptr;
    }

    // The generic action argument is replaced by the word itself with its translated description,
    // so the action's help shows that word instead of the whole list.
    commandLineParser.clearPositionalArguments();
    commandLineParser.addPositionalArgument(word, QCoreApplication::translate("Synchronizer", action->description),
                                            QString());
    (this->*action->declareOptions)();
    // Every action that reaches this point gets the port option, even a row such as mock that uses
    // no device.
    commandLineParser.addOption(quorvelPortOption);

    // Second pass, now with every option of the action known. An unknown option or a missing value
    // fails here, and the parser's message goes to stderr.
    if (!commandLineParser.parse(arguments)) {
        printToStream(QCoreApplication::applicationName() + QStringLiteral(": ") + commandLineParser.errorText()
                          + QStringLiteral("\n"),
                      stderr);
        *endCode = ExitCode::RuntimeError;
        return nullptr;
    }
    // Version and help are checked only after a successful parse, version first, so giving both
    // prints only the version.
    if (commandLineParser.isSet(QStringLiteral("version"))) {
        showVersion();
        *endCode = ExitCode::Success;
        return nullptr;
    }
    // --help-all gets the same text as --help here, and both end with Success.
    if (commandLineParser.isSet(QStringLiteral("help")) || commandLineParser.isSet(QStringLiteral("help-all"))) {
        showHelp();
        *endCode = ExitCode::Success;
        return nullptr;
    }
    return action;
}

bool CommandLine::syncTimeRequested() const
{
    // This is meaningful only after read has returned a row. The option belongs to the general
    // declarations, so it parses with any action.
    return commandLineParser.isSet(syncTimeOption);
}

QString CommandLine::quorvelPort() const
{
    // The option has no default, so this is empty when the option is not given.
    return commandLineParser.value(quorvelPortOption);
}

void CommandLine::declareGeneralHelp()
{
    commandLineParser.setApplicationDescription(QCoreApplication::translate(
        "Synchronizer", "Sync animal data between Quorvel and other targets.\n\n"
                        "Further help can be displayed executing qvSynchronizer <action> --help."));
    commandLineParser.addHelpOption();
    commandLineParser.addVersionOption();
    commandLineParser.addOption(syncTimeOption);
    // This text is written apart from the action table, so a new row needs its own line here as
    // well.
    commandLineParser.addPositionalArgument(
        QStringLiteral("action"),
        QCoreApplication::translate(
            "Synchronizer",
            "The action to perform:\n"
            "csv             Export animal data in csv format\n"
            "csv-geburt      Export birth notifications in HI-Tier csv format\n"
            "csv-zugang      Export purchased animals notifications in combined HI-Tier and DSP HERDEplus csv format\n"
            "hi-tier-import  Import animal data from HI-Tier\n"
            "json            Export animal data to animals.json\n"
            "json-export     Export animal data according to qv_exp.json\n"
            "json-import     Delete animal data and import file qv_imp.json\n"
            "json-sync       Synchronize animal data with file qv_imp.json\n"
            "mock            Generate an animal data file in json format")
            + QStringLiteral("\n"),
        QString());
}

void CommandLine::addValueOption(const QStringList& names, const QString& description, const QString& valueName,
                                 const QString& defaultValue)
{
    QCommandLineOption option(names, description, valueName);
    // A null QString, as the HI-Tier value options pass, means no default, and value() then
    // answers an empty string when the option is absent.
    if (!defaultValue.isNull())
        option.setDefaultValue(defaultValue);
    commandLineParser.addOption(option);
}

void CommandLine::addFlagOption(const QStringList& names, const QString& description, bool hidden)
{
    QCommandLineOption option(names, description);
    // Hidden options still parse but do not appear in the help text; only --test passes true.
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    commandLineParser.addOption(option);
}

void CommandLine::addTargetDirOption(const QString& description)
{
    // The default is taken when the option is declared, so a run without -t reads and writes its
    // files where it was started.
    addValueOption({QStringLiteral("t"), QStringLiteral("target-dir")}, description, QStringLiteral("path"),
                   QDir::currentPath());
}

void CommandLine::declareTevikOptions()
{
    addValueOption({QStringLiteral("database-ip")},
                   QCoreApplication::translate("Synchronizer", "IP address of TEVIK feeder's database server"),
                   QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    addValueOption({QStringLiteral("database-port")},
                   QCoreApplication::translate("Synchronizer", "Port number of TEVIK feeder's database server"),
                   QStringLiteral("port"), QStringLiteral("5432"));
    addValueOption({QStringLiteral("database-name")},
                   QCoreApplication::translate("Synchronizer", "Name of TEVIK feeder's database"),
                   QStringLiteral("name"), QStringLiteral("k73_1_kunde"));
    addFlagOption(
        {QStringLiteral("sync-upstream")},
        QCoreApplication::translate("Synchronizer", "Activate syncing of animal data from Quorvel to Tumo Pro"));
}

void CommandLine::declareCsvOptions()
{
    addTargetDirOption(QCoreApplication::translate("Synchronizer", "The directory to save the CSV files in"));
}

void CommandLine::declareJsonOptions()
{
    addTargetDirOption(QCoreApplication::translate("Synchronizer", "The directory to save the json file in"));
}

void CommandLine::declareJsonImportOptions()
{
    addTargetDirOption(QCoreApplication::translate("Synchronizer", "The directory where the import file is searched"));
}

void CommandLine::declareJsonExportOptions()
{
    addTargetDirOption(QCoreApplication::translate("Synchronizer", "The directory where the  export file is placed"));
    addFlagOption(
        {QStringLiteral("d"), QStringLiteral("default-request")},
        QCoreApplication::translate(
            "Synchronizer", "Ignore request parameter file 'qv_req.json', perform request with default parameters."));
}

void CommandLine::declareMockOptions()
{
    addTargetDirOption(
        QCoreApplication::translate("Synchronizer", "Directory where the export file is placed written to"));
    addValueOption({QStringLiteral("mock-animals")},
                   QCoreApplication::translate("Synchronizer", "Number of animals to be generated"),
                   QStringLiteral("animals"), QStringLiteral("100"));
    addValueOption({QStringLiteral("mock-ratings")},
                   QCoreApplication::translate("Synchronizer", "Number of ratings per animal to be generated"),
                   QStringLiteral("ratings"), QStringLiteral("100"));
    // The help names the id that the offset is added to; runMock reads the value with toUInt, so
    // text that is not a number becomes 0.
    addValueOption({QStringLiteral("mock-id-offset")},
                   QCoreApplication::translate("Synchronizer", "Offset to be added to 276000300000001"),
                   QCoreApplication::translate("Synchronizer", "offset"), QStringLiteral("0"));
}

void CommandLine::declareHiTierImportOptions()
{
    // The value name shows the expected date format in the help, but nothing here checks the text.
    addValueOption({QStringLiteral("date-entrance")},
                   QCoreApplication::translate("Synchronizer", "Date of entrance of animals to be imported"),
                   QStringLiteral("dd.mm.yyyy"), QString());
    addFlagOption(
        {QStringLiteral("delete-missing")},
        QCoreApplication::translate("Synchronizer", "Delete animals from Quorvel when not registered in HI-Tier"));
    addFlagOption({QStringLiteral("female-only")},
                  QCoreApplication::translate("Synchronizer", "Import female animals only"));
    addFlagOption({QStringLiteral("male-only")},
                  QCoreApplication::translate("Synchronizer", "Import male animals only"));
    addValueOption({QStringLiteral("min-age")},
                   QCoreApplication::translate("Synchronizer", "Minimum age of animals to be imported"),
                   QCoreApplication::translate("Synchronizer", "days"), QString());
    addValueOption({QStringLiteral("max-age")},
                   QCoreApplication::translate("Synchronizer", "Maximum age of animals to be imported"),
                   QCoreApplication::translate("Synchronizer", "days"), QString());
    // The third argument hides this flag from the help text.
    addFlagOption(
        {QStringLiteral("test")},
        QCoreApplication::translate("Synchronizer", "Connect to test instance of HI Tier and use default test user"),
        true);
}

void CommandLine::showVersion()
{
    printToStream(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                      + QLatin1Char('\n'),
                  stdout);
}

void CommandLine::showHelp()
{
    // The help text covers what has been declared so far: only the general options when no action
    // was found, and the action's own options after the second pass.
    printToStream(commandLineParser.helpText(), stdout);
}
