#pragma once

#include "exchange/formatversion.h"
#include "model/jsontools.h"

#include <QtGlobal>

// Reading and writing of the exchange-file fields whose form depends on the format version.
namespace JsonDataHelper {

// The object's "version"; an absent, null or empty member gives 0.0.0, which the callers replace by the current
// version.
FormatVersion readVersion(const rapidjson::Value& object);

// Adds "multiple", an integer from 0 to 4, to the animal object being built.
void writeMultiple(rapidjson::Value& animal, rapidjson::Document::AllocatorType& allocator, quint8 birthType,
                   FormatVersion version);

// The two mappings themselves. From 0.10.0 on "multiple" is the number of calves born together and the birth type
// the number of further calves; below it "multiple" is only a flag for a multiple birth.
int multipleForBirthType(quint8 birthType, FormatVersion version);
int birthTypeForMultiple(uint multiple, FormatVersion version);

} // namespace JsonDataHelper
