#pragma once

#include "exchange/formatversion.h"
#include "exchange/ratingstimespan.h"

// What the herd-management software asks of an export: the measurement time span and the format version
// (0.0.0 until one is set).
class JsonRequest
{
public:
    RatingsTimespan getRatingsTimespan() const { return ratingsTimespan; }
    void setRatingsTimespan(const RatingsTimespan& value) { ratingsTimespan = value; }
    FormatVersion getVersion() const { return version; }
    void setVersion(int major, int minor, int patch) { version = FormatVersion(major, minor, patch); }

private:
    RatingsTimespan ratingsTimespan;
    FormatVersion version;
};
