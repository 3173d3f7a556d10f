#pragma once

#include <QString>

// The tests' own road from an export of the program (qv_exp.json, animals.json) to an import file (qv_imp.json),
// as herd-management software would hand the herd back: the export's animals and version as they stand,
// indented as the export is, without the root's "de-registrations" (its lists would clear notices and remove
// animals) and "device". Neither text is held whole, so a full device's export converts in little memory.
class ImportFileConverter
{
public:
    // False with a description in *error when the export cannot be read or the import file not written.
    static bool convert(const QString& exportPath, const QString& importPath, QString* error);
};
