/*
 * Holds the one table of action rows and looks a word up in it. Each row pairs the action word and
 * its translatable description with the CommandLine member that declares its options, the
 * ActionHandlers member that runs it, and how much of the device the run needs. CommandLine::read
 * calls find on the first positional argument and then calls the row's declaration. ActionRunner
 * prepares the device as the row asks and then calls the row's handler through its member pointer.
 */
#include "engine/action.h"

#include "engine/actionhandlers.h"
#include "engine/commandline.h"

#include <QCoreApplication>

namespace {

// The order of the rows is the order of the search only; the general help lists the actions in its own text.
const Action actions[] = {
    {"tevik", QT_TRANSLATE_NOOP("Synchronizer", "Sync animal data between Quorvel and TEVIK feeder"),
     &CommandLine::declareTevikOptions, &ActionHandlers::runTevik, Action::Device::Read},
    {"csv", QT_TRANSLATE_NOOP("Synchronizer", "Save animal data of Quorvel to CSV file"),
     &CommandLine::declareCsvOptions, &ActionHandlers::runCsv, Action::Device::Read},
    {"csv-geburt", QT_TRANSLATE_NOOP("Synchronizer", "Save birth data of Quorvel to CSV file using HIT format"),
     &CommandLine::declareCsvOptions, &ActionHandlers::runCsvGeburt, Action::Device::Read},
    {"csv-zugang",
     QT_TRANSLATE_NOOP("Synchronizer",
                       "Save purchased animals data of Quorvel to CSV file using combined HI-Tier and DSP HERDEplus "
                       "format"),
     &CommandLine::declareCsvOptions, &ActionHandlers::runCsvZugang, Action::Device::Read},
    {"json", QT_TRANSLATE_NOOP("Synchronizer", "Save animal data of Quorvel to a single json file"),
     &CommandLine::declareJsonOptions, &ActionHandlers::runJson, Action::Device::Read},
    {"json-import",
     QT_TRANSLATE_NOOP("Synchronizer",
                       "Import data using tevik json specification. Existing data on Quorvel will be discarded."),
     &CommandLine::declareJsonImportOptions, &ActionHandlers::runJsonImport, Action::Device::OpenOnly},
    {"json-sync", QT_TRANSLATE_NOOP("Synchronizer", "Synchronize data using tevik json specification"),
     &CommandLine::declareJsonImportOptions, &ActionHandlers::runJsonSync, Action::Device::Read},
    {"json-export", QT_TRANSLATE_NOOP("Synchronizer", "Export data using tevik json specification"),
     &CommandLine::declareJsonExportOptions, &ActionHandlers::runJsonExport, Action::Device::Read},
    {"mock", QT_TRANSLATE_NOOP("Synchronizer", "Generate mock data"), &CommandLine::declareMockOptions,
     &ActionHandlers::runMock, Action::Device::None},
    {"hi-tier-import", QT_TRANSLATE_NOOP("Synchronizer", "Import animal data from HI-Tier"),
     &CommandLine::declareHiTierImportOptions, &ActionHandlers::runHiTierImport, Action::Device::Read},
};

} // namespace

// Linear search in table order with an exact, case-sensitive comparison of the whole word. The
// first matching row wins, so a duplicated word would leave the later row unreachable.
const Action* Action::find(const QString& word)
{
    for (const Action& action : actions) {
        // The QString is compared against the row's Latin-1 text directly, without building a
        // QString for each row.
        if (word == QLatin1String(action.word))
            return &action;
    }
    // An empty word, as when no positional argument was given, matches no row because every row
    // has a non-empty word.
    return nullptr;
}
