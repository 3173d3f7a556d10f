// Asks for a password the way the HI-Tier login does (prompt, echo off, read, echo on in the success handler) and
// writes the outcome to the file named by the first argument: "success:" and the password's UTF-8 bytes in hex,
// or "cancel". Tests run it on a pseudo-terminal or with standard input from a pipe. With "--record-signals" SIGINT,
// SIGTERM and SIGHUP are recorded as the program's own handler does, and ":interrupted" follows the outcome when one
// came.
#include "model/console.h"
#include "model/runinterruption.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstring>

namespace {

void recordSignal(int signalNumber)
{
    RunInterruption::record(signalNumber);
}

void recordSignals()
{
    struct sigaction action
    { };
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    if (argc > 2 && std::strcmp(argv[2], "--record-signals") == 0)
        recordSignals();

    Console console;
    QByteArray outcome = "none";
    QObject::connect(&console, &Console::readLineSuccess, [&outcome](const QString& line) {
        Console::setEcho(true);
        outcome = "success:" + line.toUtf8().toHex();
    });
    QObject::connect(&console, &Console::readLineCancel, [&outcome] { outcome = "cancel"; });

    console.writeLine(QStringLiteral("Password:"));
    Console::setEcho(false);
    console.readPassword();

    if (RunInterruption::isRequested())
        outcome += ":interrupted";
    QFile result(QFile::decodeName(argv[1]));
    if (!result.open(QIODevice::WriteOnly) || result.write(outcome) != outcome.size())
        return 3;
    return 0;
}
