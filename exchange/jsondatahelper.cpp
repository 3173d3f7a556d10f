/*
 * Maps between a record's birth type and the exchange file's "multiple", switching meaning at
 * 0.10.0, and reads the file's version.
 */
#include "exchange/jsondatahelper.h"

namespace JsonDataHelper {

FormatVersion readVersion(const rapidjson::Value& object)
{
    const QString text = JsonTools::getString(object, "version");
    if (text.isEmpty())
        return FormatVersion();
    return FormatVersion(text);
}

void writeMultiple(rapidjson::Value& animal, rapidjson::Document::AllocatorType& allocator, quint8 birthType,
                   FormatVersion version)
{
    animal.AddMember("multiple", rapidjson::Value(multipleForBirthType(birthType, version)), allocator);
}

int multipleForBirthType(quint8 birthType, FormatVersion version)
{
    if (version < FormatVersion::v0_10_0)
        return birthType >= 1 && birthType <= 3 ? 1 : 0;
    return birthType <= 3 ? birthType + 1 : 0;
}

int birthTypeForMultiple(uint multiple, FormatVersion version)
{
    if (version < FormatVersion::v0_10_0)
        return multiple == 1 ? 1 : 0;
    // From 0.10.0, 3 calves give birth type 2, while 0, 1 or more than 4 give 0; below 0.10.0 only
    // the flag 1 gives birth type 1.
    return multiple >= 2 && multiple <= 4 ? static_cast<int>(multiple) - 1 : 0;
}

} // namespace JsonDataHelper
