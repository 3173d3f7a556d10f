#include "model/console.h"

Console::Console(QObject* parent) : Console(stdin, stdout, parent) {}

Console::Console(std::FILE* input, std::FILE* output, QObject* parent)
    : QObject(parent), inputFile(input), in(input, QIODevice::ReadOnly), out(output, QIODevice::WriteOnly)
{
}

void Console::setEcho(bool) {}

void Console::readPassword()
{
    readLineFromStream();
}

void Console::writeLine(const QString& text)
{
    out << text << '\n';
    out.flush();
}

void Console::readLineFromStream()
{
    const QString line = in.readLine();
    if (line.isNull())
        emit readLineCancel();
    else
        emit readLineSuccess(line);
}

void Console::readFromTerminal() {}
