#pragma once

#include <QtGlobal>

// One (internal ID, national ID) entry of the registration lists exchanged with herd-management files; 0 = none.
class DeregistrationEntry
{
public:
    DeregistrationEntry() = default;
    DeregistrationEntry(uint internalId, quint64 naisId) : internal(internalId), nais(naisId) { }

    uint internalId() const { return internal; }
    void setInternalId(uint value) { internal = value; }
    quint64 naisId() const { return nais; }
    void setNaisId(quint64 value) { nais = value; }

private:
    uint internal = 0;
    quint64 nais = 0;
};
