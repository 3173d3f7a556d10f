/*
 * Drives the login and the query as a small state machine. startRequest checks the settings once,
 * then either sends the query with a password it already holds or prompts for one on the console,
 * and the typed line feeds sendQuery. Each attempt creates a HitRestClient, and only signals from
 * the current one are acted on. A success emits hitRestInterfaceSlot. A rejected password with
 * repeats left starts over. Every other end goes through finish, which emits hitRestInterfaceSlotE
 * once, and the finished flag then stops any later prompt, query or outcome.
 */
#include "hitier/hitrestinterface.h"

#include "hitier/hitendpoints.h"
#include "hitier/hitrestclient.h"
#include "model/jsontools.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcHitRestInterface, "tevnet.qvSynchronizer.app.hitrestinterface")

HitRestInterface::HitRestInterface(quint64 premisesId, bool testMode, QObject* parent)
    : QObject(parent),
      console(this),
      testMode(testMode),
      premisesId(premisesId),
      bnr(QString::number(premisesId)),
      mbn(QStringLiteral("")),
      password(QStringLiteral(""))
{
    // In test mode the password comes from the environment, so no prompt appears. If the variable
    // is unset, the password stays empty and the prompt is shown.
    if (testMode)
        password = QString::fromLocal8Bit(qgetenv(testPinVariable));
}

HitRestInterface::~HitRestInterface()
{
    forgetPassword();
}

void HitRestInterface::forgetPassword()
{
    // The characters are zeroed before the string is replaced.
    password.fill(QChar(0));
    password = QStringLiteral("");
}

void HitRestInterface::startRequest()
{
    if (finished)
        return;
    if (!settingsChecked) {
        settingsChecked = true;
        // Before any prompt: a password must not be asked for when it cannot be sent safely.
        const QString problem = HitEndpoints::settingsProblem();
        if (!problem.isEmpty()) {
            qCWarning(lcHitRestInterface).noquote() << problem;
            finish(RequestFailed);
            return;
        }
    }
    // A password already held is sent without asking. sendQuery clears it, so a retry always
    // prompts.
    if (!password.isEmpty()) {
        sendQuery();
        return;
    }
    // The console is connected only once, so repeated prompts do not deliver each line twice.
    if (!consoleConnected) {
        consoleConnected = true;
        connect(&console, &Console::readLineSuccess, this, &HitRestInterface::readLineSuccess);
        connect(&console, &Console::readLineCancel, this, &HitRestInterface::readLineCancel);
    }
    console.writeLine(tr("Please enter HI-Tier password:"));
    // Echo stays off until readLineSuccess or readLineCancel turns it back on.
    Console::setEcho(false);
    console.readPassword();
}

void HitRestInterface::sendQuery()
{
    auto* client = new HitRestClient(testMode, this);
    connect(client, &HitRestClient::hitRequestSignal, this, &HitRestInterface::hitRestSlot);
    connect(client, &HitRestClient::hitRequestSignalE, this, &HitRestInterface::hitRestSlotE);
    // Replacing currentClient makes a late signal from an earlier client fail isCurrentAttempt.
    currentClient = client;
    client->request(bnr, mbn, password);
    forgetPassword();
}

void HitRestInterface::readLineSuccess(QString line)
{
    if (!finished) {
        password = line;
        sendQuery();
    }
    // The line is cleared even after the login has finished, when it goes unused.
    line.fill(QChar(0));
    Console::setEcho(true);
}

void HitRestInterface::readLineCancel()
{
    finish(PasswordCancelled);
    Console::setEcho(true);
}

// One outcome per attempt, and one for the whole login.
bool HitRestInterface::isCurrentAttempt()
{
    // Clearing currentClient means a second signal from the same client is ignored.
    if (finished || !currentClient || sender() != currentClient)
        return false;
    currentClient = nullptr;
    return true;
}

void HitRestInterface::finish(qlonglong errorCode)
{
    if (finished)
        return;
    finished = true;
    forgetPassword();
    emit hitRestInterfaceSlotE(errorCode);
}

void HitRestInterface::hitRestSlot(QString json)
{
    if (!isCurrentAttempt())
        return;
    // finished is set directly, so no error signal can follow a success.
    finished = true;
    emit hitRestInterfaceSlot(json);
}

void HitRestInterface::hitRestSlotE(QString json, qlonglong errorCode, QString errorString)
{
    if (!isCurrentAttempt())
        return;
    decideOnErrorAnswer(json, errorCode, errorString);
}

// Every message of the answer is logged; then one decision: a new prompt when a message asks for the password
// again and repeats are left, else the end with 502.
void HitRestInterface::decideOnErrorAnswer(const QString& json, qlonglong errorCode, const QString& errorString)
{
    rapidjson::Document answer;
    const rapidjson::ParseResult parsed =
        JsonTools::parse(json.toUtf8(), answer, "registry error answer", JsonTools::Checks::Unambiguous);
    // A body that is not a JSON array of messages ends the login, and the network error is logged.
    if (parsed.IsError() || !answer.IsArray()) {
        qCWarning(lcHitRestInterface).noquote() << tr("Error %1: %2").arg(QString::number(errorCode), errorString);
        finish(RequestFailed);
        return;
    }
    bool passwordRejected = false;
    try {
        for (const rapidjson::Value& message : answer.GetArray()) {
            if (!message.IsObject())
                continue;
            qCWarning(lcHitRestInterface).noquote() << JsonTools::getString(message, "text");
            // getInt and getString throw std::runtime_error for a member of the wrong type; that
            // is caught below.
            if (JsonTools::getInt(message, "plausi") == retryPlausi)
                passwordRejected = true;
        }
    } catch (const std::runtime_error& error) {
        qCWarning(lcHitRestInterface).noquote() << QString::fromLocal8Bit(error.what());
        finish(RequestFailed);
        return;
    }
    // retryCount counts the prompts after the first. Once it reaches maxRetries, another rejection
    // ends with RequestFailed.
    if (passwordRejected && retryCount < maxRetries) {
        ++retryCount;
        forgetPassword();
        startRequest();
        return;
    }
    finish(RequestFailed);
}
