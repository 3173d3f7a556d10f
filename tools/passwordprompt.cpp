// Asks for a password the way the HI-Tier login does (prompt, echo off, read, echo on in the success handler) and
// writes the outcome to the file named by the first argument: "success:" and the password's UTF-8 bytes in hex,
// or "cancel". Tests run it on a pseudo-terminal.
#include "model/console.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;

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

    QFile result(QFile::decodeName(argv[1]));
    if (!result.open(QIODevice::WriteOnly) || result.write(outcome) != outcome.size())
        return 3;
    return 0;
}
