/*
 * Carries hi-tier-import through three steps. prepare() takes the premises ID from the test option
 * or from the device and checks it. start() sends the login, whose signals go to the Synchronizer.
 * importAnswer() turns the JSON answer into filtered animals and merges them onto the device.
 * prepare() must run before start(), which sends the premisesId that prepare() stored. The
 * command-line options are read from the parser at each step, not copied.
 */
#include "engine/hitierimport.h"

#include "device/quorveldatasource.h"
#include "engine/downstreamsynchronizationdirectionmanager.h"
#include "engine/premisesid.h"
#include "engine/syncdatasource.h"
#include "engine/synchronizer.h"
#include "engine/synchronizerlog.h"
#include "hitier/hitdatasource.h"
#include "hitier/hitrestinterface.h"
#include "model/datasourcefilter.h"
#include "model/exitcode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

HiTierImport::HiTierImport(const QCommandLineParser& parser, Synchronizer* synchronizer)
    : parser(parser),
      synchronizer(synchronizer)
{
}

int HiTierImport::prepare()
{
    if (parser.isSet(QStringLiteral("test")))
        premisesId = PremisesId::testPremisesId;
    else {
        bool delivered = false;
        // delivered is filled by the device call, and check() looks at it before the value, so an
        // ID that never arrived gets its own warning rather than the one for a missing ID.
        premisesId = QuorvelDataSource::instance()->getPremisesId(&delivered);
        // This is only a warning: the run goes on, and check() alone decides whether the ID is
        // accepted.
        if (!PremisesId::isGermanSystemLocale())
            qCWarning(lcSynchronizer).noquote() << PremisesId::framed(QCoreApplication::translate(
                "Synchronizer", "Please note that data import works for German farms only!"));
        const int code = PremisesId::check(delivered, premisesId);
        if (code != ExitCode::Success)
            return code;
    }
    qCInfo(lcSynchronizer).noquote() << QCoreApplication::translate("Synchronizer",
                                                                    "Connecting to HI-Tier database ...");
    qCInfo(lcSynchronizer).noquote()
        << QCoreApplication::translate("Synchronizer", "Premises ID: %1").arg(PremisesId::displayForm(premisesId));
    return ExitCode::Success;
}

void HiTierImport::start()
{
    // The login is parented to the synchronizer and is not deleted here; its outcome comes back
    // only through the two signals connected below.
    auto* login = new HitRestInterface(premisesId, parser.isSet(QStringLiteral("test")), synchronizer);
    QObject::connect(login, &HitRestInterface::hitRestInterfaceSlot, synchronizer, &Synchronizer::hitRestSlot);
    QObject::connect(login, &HitRestInterface::hitRestInterfaceSlotE, synchronizer, &Synchronizer::hitRestSlotE);
    login->startRequest();
}

int HiTierImport::importAnswer(const QString& json)
{
    // The data source lives only for this call, and syncDataSource finishes the merge and the
    // write-back before it is destroyed.
    HitDataSource source(json, filter(), synchronizer);
    if (!source.loadAnimals()) {
        qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate(
            "Synchronizer", "Failure when parsing data retrieved from HI Tier database.");
        return ExitCode::DataSourceNotLoaded;
    }
    DownstreamSynchronizationDirectionManager directions(parser.isSet(QStringLiteral("delete-missing")));
    // Ratings are not saved and upstream is not updated, so data flows only from HI-Tier onto the
    // device.
    return syncDataSource(&source, false, false, &directions);
}

int HiTierImport::exitCodeOf(qlonglong errorCode)
{
    switch (errorCode) {
    case HitRestInterface::PasswordCancelled:
        return ExitCode::PasswordCancelled;
    case HitRestInterface::RequestFailed:
    // Any code other than PasswordCancelled, listed or not, ends the run as a failed request.
    default: // the login names no other end
        return ExitCode::HiTierRequestFailed;
    }
}

DataSourceFilter HiTierImport::filter() const
{
    DataSourceFilter filter;
    // A text that is no number gives 0: no bound.
    filter.setMinAge(parser.value(QStringLiteral("min-age")).toInt(nullptr, 10));
    filter.setMaxAge(parser.value(QStringLiteral("max-age")).toInt(nullptr, 10));
    // An unset option leaves the filter's own date. A set value in another form than dd.MM.yyyy
    // gives an invalid QDate, which is passed on as it is.
    if (parser.isSet(QStringLiteral("date-entrance")))
        filter.setDateEntrance(
            QDate::fromString(parser.value(QStringLiteral("date-entrance")), QStringLiteral("dd.MM.yyyy")));
    const bool femaleOnly = parser.isSet(QStringLiteral("female-only"));
    const bool maleOnly = parser.isSet(QStringLiteral("male-only"));
    // Both options give the both-sexes value; neither option leaves the sex unset in the filter.
    if (femaleOnly && maleOnly)
        filter.setSex(bothSexesSelected);
    else if (femaleOnly)
        filter.setSex(femaleSelected);
    else if (maleOnly)
        filter.setSex(maleSelected);
    return filter;
}
