#pragma once

#include "model/deregistrationentry.h"

#include <vector>

// The registrations and deregistrations of a data source or an export, each in insertion order. Entries are kept
// as given: duplicates and zero IDs are the reader's and the merge's business.
class Deregistrations
{
public:
    Deregistrations() = default;

    const std::vector<DeregistrationEntry>& registrations() const { return registrationList; }
    std::vector<DeregistrationEntry>& registrations() { return registrationList; }
    const std::vector<DeregistrationEntry>& deregistrations() const { return deregistrationList; }
    std::vector<DeregistrationEntry>& deregistrations() { return deregistrationList; }

    void addRegistration(DeregistrationEntry entry) { registrationList.push_back(entry); }
    void addDeregistration(DeregistrationEntry entry) { deregistrationList.push_back(entry); }

private:
    std::vector<DeregistrationEntry> registrationList;
    std::vector<DeregistrationEntry> deregistrationList;
};
