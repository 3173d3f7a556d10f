#pragma once

#include <QString>

class ActionHandlers;
class CommandLine;

// One action of the command line. The parser, the action's help and the runner read only this table: a new
// action is one row, its option declaration and its handler.
struct Action
{
    enum class Device { None, OpenOnly, Read };

    const char* word;
    const char* description; // translated in the context "Synchronizer"
    void (CommandLine::*declareOptions)();
    // Runs once the device is ready as the row asks; answers the exit code or ActionHandlers::continuesInEventLoop.
    int (ActionHandlers::*run)();
    Device device;

    // The row of the word, or nullptr when no action has it.
    static const Action* find(const QString& word);
};
