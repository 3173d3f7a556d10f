#pragma once

#include "model/console.h"
#include "model/exitcode.h"

#include <QObject>
#include <QString>

class HitRestClient;

// The interactive part of the HI-Tier import: asks for the password (in test mode the test user's password is
// used for the first attempt), sends one query per attempt and ends in exactly one of its two signals. A rejected
// password (an error answer with "plausi" 224) is asked for again, at most three times.
class HitRestInterface : public QObject
{
    Q_OBJECT

public:
    // The test user's password of test mode; without it test mode asks like normal mode.
    static constexpr const char* testPinVariable = "QV_HIT_TEST_PIN";
    // The exit codes this object hands the engine.
    static constexpr qlonglong PasswordCancelled = ExitCode::PasswordCancelled;
    static constexpr qlonglong RequestFailed = ExitCode::HiTierRequestFailed;
    static constexpr int retryPlausi = 224;
    static constexpr int maxRetries = 3;

    HitRestInterface(quint64 premisesId, bool testMode, QObject* parent);
    ~HitRestInterface() override;

signals:
    void hitRestInterfaceSlot(QString json);
    // PasswordCancelled, or RequestFailed: the query failed and is not repeated.
    void hitRestInterfaceSlotE(qlonglong errorCode);

public slots:
    void startRequest();

private slots:
    void hitRestSlot(QString json);
    void hitRestSlotE(QString json, qlonglong errorCode, QString errorString);
    void readLineSuccess(QString line);
    void readLineCancel();

private:
    void sendQuery();
    bool isCurrentAttempt();
    void decideOnErrorAnswer(const QString& json, qlonglong errorCode, const QString& errorString);
    void finish(qlonglong errorCode);
    void forgetPassword();

    Console console;
    bool testMode;
    quint64 premisesId;
    QString bnr;
    QString mbn;
    QString password;
    int retryCount = 0;

    bool settingsChecked = false;
    bool consoleConnected = false;
    bool finished = false;
    // The client whose answer decides; replies of clients of earlier attempts are ignored.
    HitRestClient* currentClient = nullptr;
};
