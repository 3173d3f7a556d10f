#pragma once

#include <QString>

// The premises-ID checks shared by hi-tier-import and the HI-Tier CSV exports. The texts belong to the
// Synchronizer's translation.
class PremisesId
{
public:
    PremisesId() = delete;

    static constexpr quint64 testPremisesId = 276010000000001ULL;
    static constexpr quint64 firstGermanPremisesId = 276000000000000ULL;
    static constexpr quint64 germanPremisesIdSpan = 999999999999ULL;

    // ExitCode::Success when the device delivered a German premises ID, else ExitCode::PremisesId with a warning.
    static int check(bool delivered, quint64 premisesId);
    static bool isGerman(quint64 premisesId);
    static QString displayForm(quint64 premisesId);

    // Both roads warn outside a German system locale that they serve German farms only.
    static bool isGermanSystemLocale();
    // A warning set apart from the lines around it.
    static QString framed(const QString& text);
};
