/*
 * Checks the premises ID against a fixed numeric range, formats it for display, and sets warnings
 * apart with blank lines.
 */
#include "engine/premisesid.h"

#include "engine/synchronizerlog.h"
#include "model/exitcode.h"

#include <QCoreApplication>
#include <QLocale>

bool PremisesId::isGerman(quint64 premisesId)
{
    // Uses unsigned subtraction: an ID below firstGermanPremisesId wraps to a huge value and
    // fails, while firstGermanPremisesId + 5 gives 5, which is within the span.
    return premisesId - firstGermanPremisesId <= germanPremisesIdSpan;
}

int PremisesId::check(bool delivered, quint64 premisesId)
{
    // Checked in order: delivery, then zero, then range. Each failure has its own text but the
    // same exit code.
    if (!delivered) {
        qCWarning(lcSynchronizer).noquote() << framed(
            QCoreApplication::translate("Synchronizer", "Failure while retrieving Premises ID from Quorvel."));
        return ExitCode::PremisesId;
    }
    if (premisesId == 0) {
        qCWarning(lcSynchronizer).noquote() << framed(QCoreApplication::translate(
            "Synchronizer", "Premises ID is missing!\nPlease enter ID at Quorvel! (Settings - Premise)"));
        return ExitCode::PremisesId;
    }
    if (!isGerman(premisesId)) {
        qCWarning(lcSynchronizer).noquote() << framed(QCoreApplication::translate(
            "Synchronizer",
            "Premises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm."));
        return ExitCode::PremisesId;
    }
    return ExitCode::Success;
}

QString PremisesId::displayForm(quint64 premisesId)
{
    // Keeps the last twelve digits, zero-padded: 276000000000042 gives DE000000000042.
    return QStringLiteral("DE") + QStringLiteral("%1").arg(premisesId % 1000000000000ULL, 12, 10, QLatin1Char('0'));
}

bool PremisesId::isGermanSystemLocale()
{
    // Any locale name starting with "de", such as de_DE or de_AT, counts.
    return QLocale::system().name().startsWith(QLatin1String("de"));
}

QString PremisesId::framed(const QString& text)
{
    // A newline before and after the text.
    return QStringLiteral("\n") + text + QStringLiteral("\n");
}
