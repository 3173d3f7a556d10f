#pragma once

// The exit codes of the program, the one table every layer names them from. Each names the step that failed; codes
// from the device and signal numbers are added to a base. POSIX shells see only the low 8 bits (501 arrives as 245,
// 611 as 99); main returns the full code.
namespace ExitCode {
enum : int {
    Success = 0,
    RuntimeError = 1, // also: help for a missing or unknown action, command-line errors
    DataSourceNotLoaded = 3,
    MergeFailed = 4,
    TemporaryDirectory = 5, // also: saving the feeder database failed
    DataSourceNotSaved = 5,
    CsvNotWritten = 11,
    AnimalsJsonNotWritten = 12,
    ExportJsonNotWritten = 13,
    MockNotWritten = 13,
    PremisesId = 14,
    HitCsvNotWritten = 15,
    ResetNotConfirmed = 16,
    NoDevice = 20,
    InterruptedBase = 128,     // + the signal's number: 129 SIGHUP, 130 SIGINT, 143 SIGTERM (RunInterruption)
    DeviceReadBase = 200,      // + the device-read code 1, 2, 4, 5, 6 or 7
    PasswordCancelled = 501,   // the HI-Tier login: no password given (HitRestInterface)
    HiTierRequestFailed = 502, // the HI-Tier query failed and is not repeated (HitRestInterface)
    DeviceWriteBase = 600,     // + the device-write code 11-13 or 21-23
};
}
