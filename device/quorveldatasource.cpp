/*
 * Runs a serial session with one device: a single lazily created session object sends JSON command
 * requests and reads back one JSON object per request, framing the answer by counting braces
 * outside strings as the bytes arrive. The exports fill the in-memory animal store and the calf
 * deregistration table from the device's encoded text. The write-back works in a fixed order: it
 * first encodes every animal and the calf table, keeps them on disk and checks that the herd fits.
 * Only then does it send startAnimalImport, one import object per animal and the calf table, each
 * confirmed by an answer. The serial port, the two trace files, lastCommand, the animal store and
 * animalIndex are shared by all methods; animalIndex must be rebuilt after every change to the
 * store. Every request goes through sendRequest, which drops stale input before writing, and every
 * wait goes in short steps that reach RunInterruption::checkPoint.
 */
#include "device/quorveldatasource.h"

#include "device/transportencoding.h"
#include "model/dataconverter.h"
#include "model/jsontools.h"
#include "model/runinterruption.h"
#include "model/temperaturethresholds.h"

#include <QAtomicPointer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// All messages of the session go to this category, so Qt's logging rules switch them on or off
// together.
Q_LOGGING_CATEGORY(lcQuorvelDataSource, "tevnet.qvSynchronizer.qvtarget.quorveldatasource")

QString serialPortName;

namespace {

// Holds the one session. instance() sets it before connectDevice() runs and clears it again when
// the connection fails; destroyInstance() clears it at the end. The acquire and release ordering
// makes a session built on one thread fully visible on another.
QAtomicPointer<QuorvelDataSource> singleton;

// Each request is a one-member JSON object. writeData records its command word through commandOf,
// so that a parse warning can name the request the answer belonged to.
const char* const requestDevId = "{\"cmd\":\"devID\"}";
const char* const requestStartSync = "{\"cmd\":\"startSync\"}";
const char* const requestEndSync = "{\"cmd\":\"endSync\"}";
const char* const requestGetSystemTime = "{\"cmd\":\"getSystemTime\"}";
const char* const requestMaxRows = "{\"cmd\":\"maxRowsAnimalData\"}";
const char* const requestPremisesId = "{\"cmd\":\"getPremisesId\"}";
const char* const requestThresholds = "{\"cmd\":\"exportTemperatureThresholds\"}";
const char* const requestExportAnimals = "{\"cmd\":\"exportAnimalData\"}";
const char* const requestExportCalfTable = "{\"cmd\":\"exportCalfDeregistrationsData\"}";
const char* const requestResetBirths = "{\"cmd\":\"resetPendingBirthAnnouncements\"}";
const char* const requestResetPurchases = "{\"cmd\":\"resetPendingPurchasedNotices\"}";

// Timeouts in milliseconds of line silence. readJsonObject passes the same value to every
// waitForAnswerBytes call, so the wait starts anew with each batch: a long export is bounded by
// its pauses, not by its length.
const int devIdTimeoutMs = 500;
const int singleCommandTimeoutMs = 500;
const int exportTimeoutMs = 2000;
const int resetTimeoutMs = 30000;
const int startImportTimeoutMs = 5000;
const int importAnswerTimeoutMs = 4000;
const int importDrainTimeoutMs = 10000;
const int writeTimeoutMs = 5000;
// After a time-out the line must stay quiet this long before the next request goes out; the wait is bounded.
const int quietLineMs = 300;
// While an answer keeps arriving in small pieces, the read loop takes them at most about once per interval; an
// answer that has been arriving for a while comes from a paced line and is taken in longer intervals, which keep
// what gathers meanwhile (a few kilobytes at the paced rate) well within the driver's buffer.
const int batchIntervalMs = 10;
const int slowAnswerAfterMs = 1000;
const int slowAnswerBatchIntervalMs = 200;
// After a batch of at least this many bytes, collectBatch does not hold off and the next batch is
// read at once.
const qint64 largeBatchSize = 4096;
// Bounds the zero-time waits that gather one batch, so a line that never pauses still hands
// control back to the read loop.
const int maxFetchesPerBatch = 64;
// Upper bound for discardLateAnswer, even when the line never goes quiet.
const int lateAnswerWaitLimitMs = 2000;
// Step of every sleep and wait, so that checkPoint is reached about every 100 ms while the session
// waits.
const int interruptionCheckMs = 100;

// These are only marked for translation; tr() translates them where they are used, in the
// QuorvelDataSource context.
const char* const serialPortNotOpen = QT_TRANSLATE_NOOP("QuorvelDataSource", "Serial port %1 not open!");
const char* const notAllBytesWritten =
    QT_TRANSLATE_NOOP("QuorvelDataSource", "Not all bytes could be written to serial port.");

// The value of a string member as the raw bytes the device sent: yEnc text carries bytes of 0x80 and above that
// a round trip through a text type would change. A missing or null member gives an empty array; a member of
// another type raises the JSON assertion error, as every getter does.
QByteArray rawStringMember(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value::ConstMemberIterator member = object.FindMember(key);
    if (member == object.MemberEnd() || member->value.IsNull())
        return QByteArray();
    const rapidjson::Value& value = member->value;
    const char* text = value.GetString();
    // The length comes from the value, not from a zero byte, so a string with an embedded zero is
    // kept whole.
    return QByteArray(text, int(value.GetStringLength()));
}

// The command word of a request ({"cmd": "devID"} gives devID), or an empty text for any other piece of output.
QByteArray commandOf(const QByteArray& request)
{
    // The request is trimmed, so leading whitespace does no harm. Output that does not start with
    // '{' gives an empty command, which writeData ignores, so lastCommand keeps the last real
    // request.
    const QByteArray trimmed = request.trimmed();
    if (!trimmed.startsWith('{'))
        return QByteArray();
    const int key = trimmed.indexOf("\"cmd\"");
    // The +5 skips "cmd" with its two quotes; the next quote opens the value. For {"cmd":"devID"}
    // the key is at 1, the opening quote at 7 and the closing one at 13, giving mid(8, 5) = devID.
    const int open = key < 0 ? -1 : trimmed.indexOf('"', key + 5);
    const int close = open < 0 ? -1 : trimmed.indexOf('"', open + 1);
    // A key that lacks either quote of its value gives an empty command.
    return close < 0 ? QByteArray() : trimmed.mid(open + 1, close - open - 1);
}

QString parseErrorText(rapidjson::ParseErrorCode code)
{
    // rapidjson's English message for the code, used in the parse warning of readJsonObject.
    return QString::fromUtf8(rapidjson::GetParseError_En(code));
}

} // namespace

// printf-style sink handed to the import printers. It formats into a stack buffer of
// devicePrintfMaximumLength bytes plus the terminator, then hands the text to the running session
// without waiting for the port to drain.
int devicePrintf(const char* format, ...)
{
    char text[QuorvelDataSource::devicePrintfMaximumLength + 1];
    va_list arguments;
    va_start(arguments, format);
    const int formatted = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // vsnprintf reports the length the whole text would have had. When that exceeds the buffer,
    // only the part that fit is sent, and that shorter length is returned.
    const int length = (formatted >= 0 && formatted <= QuorvelDataSource::devicePrintfMaximumLength)
                           ? formatted
                           : QuorvelDataSource::devicePrintfMaximumLength;
    // Only the running session prints; a print must never open a session of its own.
    QuorvelDataSource* session = singleton.loadAcquire();
    // With no session, nothing is written and the printer receives PrintFailed.
    if (session == nullptr)
        return PrintFailed;
    // false: the printers emit many small pieces, so each piece is only flushed. sendAnimal and
    // sendCalfTable wait for the drain once, after the whole object.
    session->writeData(QByteArray(text, length), false);
    return length;
}

// Counts braces outside JSON strings. insideString and escapePending carry over between calls, so
// an answer split over many batches is framed piece by piece. For example, the brace in "a{b" is
// not counted, and \" does not end a string.
void QuorvelDataSource::AnswerFraming::scan(const char* data, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        const char c = data[i];
        if (insideString) {
            // The character after a backslash is skipped whatever it is: in \\" the second
            // backslash clears the escape and the quote then ends the string.
            if (escapePending)
                escapePending = false;
            else if (c == '\\')
                escapePending = true;
            else if (c == '"')
                insideString = false;
        } else if (c == '"') {
            insideString = true;
        } else if (c == '{') {
            ++openingBraces;
        } else if (c == '}') {
            ++closingBraces;
        }
    }
}

// Double-checked creation: the fast path reads the pointer without the mutex. The second check
// under the lock keeps two threads from both creating a session.
QuorvelDataSource* QuorvelDataSource::instance()
{
    if (QuorvelDataSource* existing = singleton.loadAcquire())
        return existing;
    static QMutex creationLock;
    QMutexLocker locker(&creationLock);
    if (singleton.loadAcquire() == nullptr) {
        QuorvelDataSource* created = new QuorvelDataSource();
        // The pointer is visible while connectDevice runs. On failure it is withdrawn and the
        // session deleted, and its destructor still sends endSync when the port did open.
        singleton.storeRelease(created);
        if (created->connectDevice() != ConnectCode::Connected) {
            delete created;
            singleton.storeRelease(nullptr);
        }
    }
    // Null when the device gave no usable devID answer.
    return singleton.loadAcquire();
}

void QuorvelDataSource::destroyInstance()
{
    QuorvelDataSource* existing = singleton.loadAcquire();
    if (existing == nullptr)
        return;
    // The destructor sends endSync and commits the traces before the pointer is cleared.
    delete existing;
    singleton.storeRelease(nullptr);
}

QString QuorvelDataSource::findSerialPort()
{
    // Every port is logged; the matching itself happens in selectDevicePort, which works on plain
    // descriptions.
    qCDebug(lcQuorvelDataSource).noquote() << "Listing serial port names: ";
    QVector<PortDescription> ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : available) {
        qCDebug(lcQuorvelDataSource).noquote() << QStringLiteral("Port %1, VID %2, PID %3")
                                                      .arg(info.portName())
                                                      .arg(info.vendorIdentifier())
                                                      .arg(info.productIdentifier());
        // systemLocation is the full device path (for example /dev/ttyACM0), not the bare port
        // name.
        ports.append(PortDescription{info.systemLocation(), info.vendorIdentifier(), info.productIdentifier()});
    }
    return selectDevicePort(ports);
}

QString QuorvelDataSource::selectDevicePort(const QVector<PortDescription>& ports)
{
    QString chosen;
    // When several ports match, the last one listed wins; when none matches, the result is an
    // empty string.
    for (const PortDescription& port : ports) {
        if (port.vendorId == deviceVendorId && port.productId == deviceProductId)
            chosen = port.systemLocation;
    }
    return chosen;
}

bool QuorvelDataSource::reportsSuccess(const QString& text)
{
    const QLatin1String word("successful");
    // Accepts "successful" only where no letter precedes it. "import successful" passes;
    // "unsuccessful" fails, because 'n' comes before the word. Letters after the word are not
    // checked.
    for (int position = text.indexOf(word); position >= 0; position = text.indexOf(word, position + 1)) {
        if (position == 0 || !text.at(position - 1).isLetter())
            return true;
    }
    return false;
}

QByteArray QuorvelDataSource::withoutLineFeeds(const QByteArray& chunk)
{
    // Returns a copy; appendWithoutLineFeeds does the same while appending, without the copy.
    QByteArray cleaned = chunk;
    cleaned.replace('\n', QByteArray());
    return cleaned;
}

// The port is only configured here, with serialPortName as it stands at construction;
// connectDevice opens it. The traces are QSaveFiles in the working directory, so cdc_rx.log and
// cdc_tx.log are only replaced when the destructor commits them.
QuorvelDataSource::QuorvelDataSource(QObject* parent)
    : QObject(parent),
      animals(false),
      calfDeregistrations(false),
      serialPort(new QSerialPort(this)),
      rxTrace(new QSaveFile(QStringLiteral("cdc_rx.log"), this)),
      txTrace(new QSaveFile(QStringLiteral("cdc_tx.log"), this))
{
    animals.deleteAllAnimals();
    calfDeregistrations.deleteAllCalfDeregistrationsRows();

    serialPort->setPortName(serialPortName);
    // 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
    serialPort->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    serialPort->setStopBits(QSerialPort::OneStop);
    serialPort->setParity(QSerialPort::NoParity);
}

QuorvelDataSource::~QuorvelDataSource()
{
    // endSync goes out first, and its drain is awaited for up to writeTimeoutMs before the port
    // closes. If the port never opened, writeData only logs the failure.
    writeData(requestEndSync, true);
    qCDebug(lcQuorvelDataSource).noquote() << "~QuorvelDataSource() called.";
    if (serialPort->isOpen()) {
        // Only unread input is dropped: discarding the output as well would throw away the endSync just handed
        // to the driver before the device has read it, and leave the device in its synchronisation.
        serialPort->clear(QSerialPort::Input);
        serialPort->close();
    }
    // animalIndex only points into the store.
    animalIndex.clear();
    // Committing replaces the trace files; if the session ends without reaching this, the previous
    // logs stay in place.
    if (rxTrace->isOpen())
        rxTrace->commit();
    if (txTrace->isOpen())
        txTrace->commit();
}

// Opens the port, drops stale bytes in both directions, raises DTR and asks devID; any object
// answer within devIdTimeoutMs counts as a device. The compact text of that answer is kept as the
// device's identity. startSync is sent without reading an answer; whatever the device returns is
// left to the discarding done before the next request.
qint8 QuorvelDataSource::connectDevice()
{
    if (serialPort->open(QIODevice::ReadWrite)) {
        serialPort->clear(QSerialPort::AllDirections);
        raiseDataTerminalReady();
    } else {
        // A failed open is only logged. The devID write then fails, and the read finds the port
        // closed, which gives NoAnswer.
        qCWarning(lcQuorvelDataSource).noquote() << QStringLiteral("Error: %1").arg(int(serialPort->error()));
    }
    rxTrace->open(QIODevice::WriteOnly);
    txTrace->open(QIODevice::WriteOnly);
    connect(serialPort, &QSerialPort::readyRead, this, &QuorvelDataSource::processReadyRead);

    sendRequest(requestDevId);
    rapidjson::Document answer;
    if (!readJsonObject(answer, devIdTimeoutMs) || !answer.IsObject())
        return ConnectCode::NoAnswer;
    rapidjson::StringBuffer answerText;
    rapidjson::Writer<rapidjson::StringBuffer> writer(answerText);
    answer.Accept(writer);
    // The writer emits compact JSON, so the same answer gives the same text whatever whitespace
    // the device sent.
    devIdAnswer = QByteArray(answerText.GetString(), int(answerText.GetSize()));
    sendRequest(requestStartSync);
    return ConnectCode::Connected;
}

void QuorvelDataSource::raiseDataTerminalReady()
{
    // A pseudo-terminal has no DTR line; that is no fault of the session.
    if (serialPort->isOpen() && !serialPort->setDataTerminalReady(true))
        serialPort->clearError();
}

bool QuorvelDataSource::waitUntilWritten(int timeoutMs)
{
    // One wait returns after the first chunk, so keep waiting until everything is out or the time is up.
    const QDeadlineTimer deadline(timeoutMs);
    while (serialPort->bytesToWrite() > 0) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        // A failed wait may still have drained the rest; only bytes still waiting count as
        // failure.
        if (!serialPort->waitForBytesWritten(int(remaining)))
            return serialPort->bytesToWrite() == 0;
    }
    return true;
}

void QuorvelDataSource::writeData(const QByteArray& data, bool waitForWritten)
{
    // A closed port refuses the write; asking it anyway only adds a warning of the port library.
    const qint64 written = serialPort->isOpen() ? serialPort->write(data) : -1;
    // The trace records what was meant to be sent, even when the port refused it.
    if (txTrace->isOpen())
        txTrace->write(data);
    const QByteArray command = commandOf(data);
    if (!command.isEmpty())
        lastCommand = command;

    if (written == -1) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("Failed to write data to port %1, error: %2").arg(serialPortName, serialPort->errorString());
        return;
    }
    if (written < data.size()) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("Failed to write all data to port %1, error: %2").arg(serialPortName, serialPort->errorString());
        return;
    }
    if (waitForWritten) {
        if (!waitUntilWritten(writeTimeoutMs))
            qCWarning(lcQuorvelDataSource).noquote() << tr("Write operation to port %1 timed out, error cause: %2")
                                                            .arg(serialPortName, serialPort->errorString());
    } else {
        // flush() pushes buffered bytes to the driver without waiting, so the pieces from
        // devicePrintf go out as they are made.
        serialPort->flush();
    }
}

// Reads until the brace counts show the outermost object closed, with line feeds removed, then
// parses the whole buffer. A timeout, a closed port or an answer over maximumAnswerSize ends the
// read with false. A partial or late answer is dropped, so that it cannot become the start of the
// next reply.
bool QuorvelDataSource::readJsonObject(rapidjson::Document& answer, int timeoutMs)
{
    QByteArray buffer;
    AnswerFraming framing;
    bool tooLarge = false;
    raiseDataTerminalReady();
    // The port keeps an error until it is cleared: an earlier time-out must not fail this read.
    serialPort->clearError();

    QElapsedTimer sinceLastBatch;
    QElapsedTimer sinceFirstBatch;
    qint64 lastBatchSize = 0;
    while (serialPort->isOpen()) {
        // Gives up only after timeoutMs without any byte; each new batch starts the wait again.
        if (!waitForAnswerBytes(timeoutMs))
            break;
        if (!sinceFirstBatch.isValid())
            sinceFirstBatch.start();
        // Example: for an answer that began 1500 ms ago, batches are taken about every 200 ms;
        // during its first second, about every 10 ms.
        const int interval =
            sinceFirstBatch.elapsed() < slowAnswerAfterMs ? batchIntervalMs : slowAnswerBatchIntervalMs;
        collectBatch(sinceLastBatch, lastBatchSize, interval);
        const QByteArray batch = takeReceivedBytes();
        // The size of this batch decides whether collectBatch may hold off next time.
        lastBatchSize = batch.size();
        // Each byte is scanned once, as it is appended.
        const int scanned = buffer.size();
        appendWithoutLineFeeds(buffer, batch);
        // The size is checked before scanning, so an oversized answer is never parsed;
        // discardLateAnswer below drops the rest of it.
        if (buffer.size() > maximumAnswerSize) {
            tooLarge = true;
            break;
        }
        // Only the newly appended bytes are scanned; framing keeps its string state from the
        // previous batch.
        framing.scan(buffer.constData() + scanned, buffer.size() - scanned);
        if (framing.isComplete())
            break;
    }
    if (rxTrace->isOpen())
        rxTrace->flush();

    if (!framing.isComplete() || tooLarge) {
        const QSerialPort::SerialPortError error = serialPort->error();
        // A read or resource error is only logged, with no draining.
        if (!tooLarge && (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)) {
            qCWarning(lcQuorvelDataSource).noquote()
                << tr("Failed to read data from port %1, error: %2").arg(serialPortName, serialPort->errorString());
        } else if (buffer.isEmpty()) {
            qCWarning(lcQuorvelDataSource).noquote()
                << tr("Reading from port %1: no data available").arg(serialPortName);
            discardLateAnswer();
        } else {
            qCWarning(lcQuorvelDataSource).noquote() << tr("JSON object was not received completely");
            discardLateAnswer();
        }
        return false;
    }

    serialPort->clearError();
    // Gives the parser a source such as "answer to devID" for its messages.
    const QByteArray source = "answer to " + lastCommand;
    const rapidjson::ParseResult parsed =
        JsonTools::parse(buffer.constData(), size_t(buffer.size()), answer, source.constData());
    if (parsed.IsError()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr("JSON object could not be parsed correctly. Error %1: %2\n%3")
                                                        .arg(int(parsed.Code()))
                                                        .arg(parseErrorText(parsed.Code()), loggedAnswer(buffer));
        return false;
    }
    return true;
}

QString QuorvelDataSource::loggedAnswer(const QByteArray& answer)
{
    // A broken export answer is tens of megabytes: the warning shows its start, cut before a character's
    // continuation bytes, and how long it was.
    if (answer.size() <= maximumLoggedAnswerSize)
        return QString::fromUtf8(answer);
    int length = maximumLoggedAnswerSize;
    // If the byte at the cut is a continuation byte (10xxxxxx), the cut moves back to the start of
    // that character. A two-byte character that straddles the limit is thus left out whole.
    while (length > 0 && (uchar(answer.at(length)) & 0xC0) == 0x80)
        --length;
    return QString::fromUtf8(answer.constData(), length) + tr("[... %1 bytes in all]").arg(answer.size());
}

void QuorvelDataSource::collectBatch(QElapsedTimer& sinceLastBatch, qint64 lastBatchSize, int intervalMs)
{
    // Bytes that follow the previous batch closely are left to the driver for the rest of the batch interval and
    // then taken together, so that a line delivering small pieces in quick succession wakes the loop about once
    // per interval, not once per piece. The first batch of an answer (a short answer is one batch), pieces further
    // apart than the interval and a large batch, after which the driver's buffer could fill up, are taken at once,
    // with no further call. The time-out still counts the line's silence after the last batch; a signal that asks
    // the run to end is noticed within the usual step.
    const qint64 sinceLast = sinceLastBatch.isValid() ? sinceLastBatch.elapsed() : intervalMs;
    // Example: after a 100-byte batch taken 4 ms ago with a 10 ms interval, the loop sleeps 6 ms
    // and then fetches.
    if (lastBatchSize < largeBatchSize && sinceLast < intervalMs) {
        // Sleeps in steps of at most interruptionCheckMs and checks for interruption after each; a
        // 200 ms interval with nothing elapsed gives two steps of 100 ms.
        for (qint64 left = intervalMs - sinceLast; left > 0; left -= interruptionCheckMs) {
            QThread::msleep(ulong(std::min<qint64>(left, interruptionCheckMs)));
            RunInterruption::checkPoint();
        }
        // The port fetches one piece from the driver per wait; waits of no time fetch what came meanwhile.
        for (int i = 0; i < maxFetchesPerBatch && serialPort->bytesAvailable() < maximumAnswerSize; ++i) {
            if (!serialPort->waitForReadyRead(0))
                break;
        }
    }
    // Restarted after the batch is gathered, so the next delay counts from the end of this one.
    sinceLastBatch.start();
}

// Copies the runs between line feeds straight into buffer; "ab\ncd\n" appends "ab", then "cd".
void QuorvelDataSource::appendWithoutLineFeeds(QByteArray& buffer, const QByteArray& chunk)
{
    const char* piece = chunk.constData();
    const char* const end = piece + chunk.size();
    while (piece < end) {
        const char* lineFeed = static_cast<const char*>(std::memchr(piece, '\n', size_t(end - piece)));
        const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
        buffer.append(piece, int(pieceEnd - piece));
        piece = lineFeed != nullptr ? lineFeed + 1 : end;
    }
}

bool QuorvelDataSource::waitForAnswerBytes(int timeoutMs)
{
    // The wait goes in short steps, so that a signal that asks the run to end is noticed at once.
    const QDeadlineTimer deadline(timeoutMs);
    while (serialPort->bytesAvailable() == 0) {
        RunInterruption::checkPoint();
        // A forever deadline (a negative timeout) waits in plain steps of interruptionCheckMs.
        const qint64 remaining = deadline.isForever() ? interruptionCheckMs : deadline.remainingTime();
        // Example: with 250 ms left, the steps are 100, 100 and 50 ms.
        const int step = int(std::min<qint64>(interruptionCheckMs, remaining));
        // Either the wait or bytes already fetched counts as data having arrived.
        if (serialPort->waitForReadyRead(step) || serialPort->bytesAvailable() > 0)
            return true;
        // Only a timeout error keeps the loop going; any other port state ends the wait at once
        // instead of running to the deadline.
        if (deadline.hasExpired() || serialPort->error() != QSerialPort::TimeoutError)
            return false;
    }
    return true;
}

// Every received byte passes through here, so the rx trace holds the whole incoming stream,
// dropped answers included.
QByteArray QuorvelDataSource::takeReceivedBytes()
{
    const QByteArray chunk = serialPort->readAll();
    if (rxTrace->isOpen())
        rxTrace->write(chunk);
    return chunk;
}

void QuorvelDataSource::discardWaitingInput()
{
    if (!serialPort->isOpen())
        return;
    // The port only knows what it has fetched from the driver; a wait of no time fetches the rest.
    serialPort->waitForReadyRead(0);
    takeReceivedBytes();
    // Clears the timeout error that the zero-time wait leaves when nothing was waiting.
    serialPort->clearError();
}

void QuorvelDataSource::discardLateAnswer()
{
    // The device answers in order: what it still sends for a timed-out request would be read as the start of the
    // next answer. Whatever comes until the line has been quiet for a while is dropped (the trace keeps it).
    const QDeadlineTimer limit(lateAnswerWaitLimitMs);
    while (serialPort->isOpen() && !limit.hasExpired()) {
        // Each wait lasts at most quietLineMs, so the loop ends after 300 ms without bytes, or at
        // the 2000 ms limit whatever keeps arriving.
        const int wait = int(std::min<qint64>(quietLineMs, limit.remainingTime()));
        if (!waitForAnswerBytes(wait))
            break;
        takeReceivedBytes();
    }
    if (rxTrace->isOpen())
        rxTrace->flush();
    serialPort->clearError();
}

// Checks for interruption, drops stale input so the next read starts clean, then writes and waits
// for the drain.
void QuorvelDataSource::sendRequest(const QByteArray& request)
{
    RunInterruption::checkPoint();
    discardWaitingInput();
    writeData(request, true);
}

// Unlike requestObject, it does not require the answer's root to be an object.
bool QuorvelDataSource::sendCommand(const QByteArray& request, rapidjson::Document& answer, int timeoutMs)
{
    sendRequest(request);
    return readJsonObject(answer, timeoutMs);
}

void QuorvelDataSource::processReadyRead()
{
}

// The cursor calls pass straight to the store. rebuildAnimalIndex and prepareAnimals walk the
// store with the same calls, so they move this cursor too.
AnimalHeader* QuorvelDataSource::firstAnimal(bool* ok)
{
    return animals.firstAnimal(ok);
}

AnimalHeader* QuorvelDataSource::nextAnimal(bool* ok)
{
    return animals.nextAnimal(ok);
}

AnimalHeader* QuorvelDataSource::currentAnimal(bool* ok)
{
    return animals.currentAnimal(ok);
}

AnimalHeader* QuorvelDataSource::previousAnimal(bool* ok)
{
    return animals.previousAnimal(ok);
}

AnimalHeader* QuorvelDataSource::findAnimalByRfid(bool* found, quint64 rfidID)
{
    *found = false;
    // Linear search over animalIndex; the first match wins. With no match, *found stays false and
    // the result is nullptr. The index must be current, so it is rebuilt after every change to the
    // store.
    for (AnimalHeader* animal : animalIndex) {
        if (animal->getUINT64Value(AnimalHeader::rfid) == rfidID) {
            *found = true;
            return animal;
        }
    }
    return nullptr;
}

AnimalHeader* QuorvelDataSource::findAnimalByNaisId(bool* found, quint64 naisId)
{
    *found = false;
    for (AnimalHeader* animal : animalIndex) {
        if (animal->getUINT64Value(AnimalHeader::naisId) == naisId) {
            *found = true;
            return animal;
        }
    }
    return nullptr;
}

AnimalHeader* QuorvelDataSource::findAnimalByInternalId(bool* found, int animalId)
{
    *found = false;
    for (AnimalHeader* animal : animalIndex) {
        // animalId is compared as unsigned, so -1 matches an internal ID of 4294967295.
        if (animal->getUINT32Value(AnimalHeader::internalId) == uint(animalId)) {
            *found = true;
            return animal;
        }
    }
    return nullptr;
}

// Every change to the store rebuilds the index, because the index lists the store's animals by
// pointer.
bool QuorvelDataSource::deleteAnimal(uint animalId)
{
    const bool deleted = animals.deleteAnimal(animalId);
    rebuildAnimalIndex();
    return deleted;
}

int QuorvelDataSource::restoreAnimal(quint32 animalId, const QByteArray& transportText)
{
    const int result = animals.addAnimalFromEncodedData(animalId, transportText.constData(), transportText.size());
    rebuildAnimalIndex();
    return result;
}

DeviceIdentity QuorvelDataSource::identity()
{
    // Computed once per session and cached; later calls cause no device traffic, even when the
    // premises ID was not known.
    if (!identityKnown) {
        knownIdentity.devIdAnswer = devIdAnswer;
        // A device whose premises ID answer is unusable is still told apart by its devID answer; the answer's
        // fault is the business of the actions that need the premises ID.
        try {
            knownIdentity.premisesId = getPremisesId(&knownIdentity.premisesIdKnown);
        } catch (const std::runtime_error&) {
            knownIdentity.premisesId = 0;
            knownIdentity.premisesIdKnown = false;
        }
        identityKnown = true;
    }
    return knownIdentity;
}

int QuorvelDataSource::addAnimal(animalHeader_t header)
{
    const int result = animals.addAnimal(header);
    rebuildAnimalIndex();
    return result;
}

void QuorvelDataSource::rebuildAnimalIndex()
{
    animalIndex.clear();
    // A negative count from the store is treated as zero.
    const size_t total = size_t(std::max(animals.getNumberOfAnimals(), 0));
    if (total > animalIndex.capacity())
        animalIndex.reserve(total);
    bool ok = false;
    for (AnimalHeader* animal = animals.firstAnimal(&ok); ok; animal = animals.nextAnimal(&ok))
        animalIndex.push_back(animal);
}

quint16 QuorvelDataSource::numberOfAnimals()
{
    return quint16(animals.getNumberOfAnimals());
}

CalfDeregistrationsRow* QuorvelDataSource::findCalfDeregistrationsRow(bool* found, quint16 year)
{
    return calfDeregistrations.getRowByYear(year, found);
}

int QuorvelDataSource::addCalfDeregistrationsRow(int year, int deregistrations, int deaths)
{
    return calfDeregistrations.addCalfDeregistrationsRow(year, deregistrations, deaths);
}

// The argument order differs from the store's call, where the index comes last.
int QuorvelDataSource::updateCalfDeregistrationsRow(quint16 index, int year, int deregistrations, int deaths)
{
    return calfDeregistrations.updateRowAt(year, deregistrations, deaths, index);
}

// invalidAnswerWarning is a translatable text with one %1, filled with the rapidjson type number;
// tr() translates it here.
bool QuorvelDataSource::rootIsObject(const rapidjson::Document& answer, const char* invalidAnswerWarning)
{
    if (answer.IsObject())
        return true;
    qCWarning(lcQuorvelDataSource).noquote() << tr(invalidAnswerWarning).arg(int(answer.GetType()));
    return false;
}

// The common path of the single-value requests: sends, reads within timeoutMs and insists on an
// object root.
bool QuorvelDataSource::requestObject(const QByteArray& request, int timeoutMs, rapidjson::Document& answer,
                                      const char* invalidAnswerWarning)
{
    sendRequest(request);
    if (!readJsonObject(answer, timeoutMs))
        return false;
    return rootIsObject(answer, invalidAnswerWarning);
}

uint QuorvelDataSource::getSystemTime(bool* ok)
{
    *ok = false;
    rapidjson::Document answer;
    if (!requestObject(requestGetSystemTime, singleCommandTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for system time is invalid: %1")))
        return 0;
    const uint secs = JsonTools::getUint(answer, "getSystemTime");
    *ok = secs != 0;
    return secs;
}

bool QuorvelDataSource::setSystemTime(uint secs)
{
    // Example: secs 12345 sends {"cmd":"setSystemTime","systemtime":12345}.
    const QByteArray request = QStringLiteral("{\"cmd\":\"setSystemTime\",\"systemtime\":%1}").arg(secs).toLatin1();
    rapidjson::Document answer;
    if (!requestObject(request, singleCommandTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for setting system time is invalid: %1")))
        return false;
    const uint taken = JsonTools::getUint(answer, "setSystemTime");
    // Succeeds only when the device echoes the same non-zero value, so secs of 0 always fails.
    return taken == secs && taken != 0;
}

int QuorvelDataSource::maxRowsAnimalData(bool* ok)
{
    *ok = false;
    rapidjson::Document answer;
    if (!requestObject(requestMaxRows, singleCommandTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for maximum number of animals is invalid: %1")))
        return 0;
    const int maximum = JsonTools::getInt(answer, "maxRowsAnimalData");
    // A maximum of zero or less counts as no answer; checkHerdFitsDevice then sends the herd
    // without the size check.
    if (maximum <= 0)
        return 0;
    *ok = true;
    return maximum;
}

quint64 QuorvelDataSource::getPremisesId(bool* ok)
{
    *ok = false;
    rapidjson::Document answer;
    if (!requestObject(requestPremisesId, singleCommandTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for premises ID is invalid: %1")))
        return 0;
    // A missing member leaves *ok false.
    if (!answer.HasMember("premisesId"))
        return 0;
    const quint64 premisesId = JsonTools::getUint64(answer, "premisesId");
    *ok = true;
    return premisesId;
}

void QuorvelDataSource::exportTemperatureThresholds(bool* ok)
{
    *ok = false;
    rapidjson::Document answer;
    if (!requestObject(requestThresholds, exportTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for temperature thresholds is invalid: %1")))
        return;
    // The shared threshold object is updated in place.
    TemperatureThresholds* thresholds = TemperatureThresholds::instance();
    const int underTemperature = JsonTools::getInt(answer, "underTemperature");
    // Only a positive value replaces the stored one.
    if (underTemperature > 0)
        thresholds->setUnderTemperature(underTemperature);

    const QString types = JsonTools::getString(answer, "AnimalTypes");
    const QString lows = JsonTools::getString(answer, "TemperaturesLow");
    const QString highs = JsonTools::getString(answer, "TemperaturesHigh");
    // Lists are comma separated and matched by position. Types "1,2,3", lows "10,20" and highs
    // "30,40,50" set thresholds for types 1 and 2 only. Missing lists leave the thresholds as they
    // were and still count as read. A part that is no number becomes 0.
    if (!types.isEmpty() && !lows.isEmpty() && !highs.isEmpty()) {
        const QStringList typeParts = types.split(QLatin1Char(','));
        const QStringList lowParts = lows.split(QLatin1Char(','));
        const QStringList highParts = highs.split(QLatin1Char(','));
        // A type without both of its limits gets none: a made-up limit would rate temperatures wrongly.
        const int complete = std::min({typeParts.size(), lowParts.size(), highParts.size()});
        for (int i = 0; i < complete; ++i)
            thresholds->setThresholds(typeParts.at(i).toInt(), lowParts.at(i).toInt(), highParts.at(i).toInt());
    }
    *ok = true;
}

bool QuorvelDataSource::resetPendingBirthAnnouncements()
{
    rapidjson::Document answer;
    if (!requestObject(requestResetBirths, resetTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for resetting pending birth announcements is invalid: %1")))
        return false;
    // Only the exact answer "done" counts.
    return JsonTools::getString(answer, "resetPendingBirthAnnouncements") == QLatin1String("done");
}

bool QuorvelDataSource::resetPendingPurchasedNotices()
{
    rapidjson::Document answer;
    if (!requestObject(requestResetPurchases, resetTimeoutMs, answer,
                       QT_TR_NOOP("JSON object for resetting pending pending purchase notices is invalid: %1")))
        return false;
    return JsonTools::getString(answer, "resetPendingPurchasedNotices") == QLatin1String("done");
}

bool QuorvelDataSource::addExportedAnimals(const rapidjson::Value& animalList, qint8* code)
{
    // Every refused animal is named before the export fails: a write-back of an incomplete store would delete
    // those animals from the device.
    bool allLoaded = true;
    for (rapidjson::Value::ConstValueIterator element = animalList.Begin(); element != animalList.End(); ++element) {
        const QString animalIdText = JsonTools::getString(*element, "animalID");
        // A missing ID or missing data stops the walk at once with its own code. An animal the
        // store refuses is logged, and the walk goes on.
        if (animalIdText.isEmpty()) {
            qCWarning(lcQuorvelDataSource).noquote() << tr("JSON animal object does not contain animal ID.");
            *code = ReadCode::AnimalIdMissing;
            return false;
        }
        const QByteArray data = rawStringMember(*element, "data");
        if (data.isEmpty()) {
            qCWarning(lcQuorvelDataSource).noquote() << tr("JSON animal object does not contain animal data.");
            *code = ReadCode::DataNotLoaded;
            return false;
        }
        // An ID that is no decimal number becomes 0.
        const uint animalId = animalIdText.toUInt(nullptr, 10);
        if (animals.addAnimalFromEncodedData(animalId, data.constData(), data.size()) != Animals::LoadResult::Loaded) {
            qCWarning(lcQuorvelDataSource).noquote()
                << tr("Animal %1 of the device could not be loaded.").arg(animalIdText);
            allLoaded = false;
        }
    }
    if (!allLoaded)
        *code = ReadCode::DataNotLoaded;
    return allLoaded;
}

qint8 QuorvelDataSource::exportAnimalData()
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return ReadCode::PortNotOpen;
    }
    // The device time is only logged; failing to read it does not stop the export.
    bool timeRead = false;
    const uint deviceTime = getSystemTime(&timeRead);
    if (timeRead)
        qCDebug(lcQuorvelDataSource).noquote()
            << QStringLiteral("Current system timestamp: %1")
                   .arg(DataConverter::toDateTime(deviceTime, systemTimeZone).toString(Qt::TextDate));
    else
        qCWarning(lcQuorvelDataSource).noquote() << tr("Could not retrieve system time!");

    QElapsedTimer clock;
    clock.start();
    sendRequest(requestExportAnimals);
    rapidjson::Document answer;
    // The whole herd comes as one JSON object; each pause inside it must be shorter than
    // exportTimeoutMs.
    if (!readJsonObject(answer, exportTimeoutMs))
        return ReadCode::NoAnswer;
    // t1 to t5 split the export into receiving, finding the list, loading, counting and indexing,
    // for the debug line below.
    const qint64 t1 = clock.elapsed();

    const QString meta = JsonTools::getString(answer, "meta");
    const QStringList metaParts = meta.split(QLatin1Char('.'));
    for (const QString& part : metaParts)
        qCDebug(lcQuorvelDataSource).noquote() << part;
    // The meta text is logged in pieces split at dots, and its transport modes are taken over
    // before any animal is loaded.
    setTransportModesFromMetaText(meta);

    const rapidjson::Value::ConstMemberIterator animalList = answer.FindMember("animals");
    if (animalList == answer.MemberEnd() || !animalList->value.IsArray()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr("JSON object does not contain an animal list!");
        return ReadCode::AnimalListMissing;
    }
    const qint64 t2 = clock.elapsed();
    qint8 code = ReadCode::Success;
    // Animals loaded before a failure stay in the store.
    if (!addExportedAnimals(animalList->value, &code))
        return code;
    const qint64 t3 = clock.elapsed();
    qCDebug(lcQuorvelDataSource).noquote()
        << QStringLiteral("%1 animals loaded from device.").arg(animals.getNumberOfFilteredAnimals());
    const qint64 t4 = clock.elapsed();
    rebuildAnimalIndex();
    const qint64 t5 = clock.elapsed();
    qCDebug(lcQuorvelDataSource).noquote()
        << QStringLiteral("Duration: Receiving: %1 ms; RJson: %2 ms; Parsing: %3 ms; GetNumber: %4 ms; "
                          "HeaderMap: %5 ms; Total: %6 ms")
               .arg(t1)
               .arg(t2 - t1)
               .arg(t3 - t2)
               .arg(t4 - t3)
               .arg(t5 - t4)
               .arg(t5);
    return ReadCode::Success;
}

qint8 QuorvelDataSource::exportCalfDeregistrationsData()
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return ReadCode::PortNotOpen;
    }
    sendRequest(requestExportCalfTable);
    rapidjson::Document answer;
    if (!readJsonObject(answer, exportTimeoutMs))
        return ReadCode::NoAnswer;
    if (!answer.IsObject()) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("Expected JSON array for calf deregistrations to be a JSON object. It actually isn't: %1")
                   .arg(int(answer.GetType()));
        return ReadCode::CalfTableNotAnObject;
    }
    // Read as raw bytes, since the encoded table may hold bytes of 0x80 and above.
    const QByteArray data = rawStringMember(answer, "data");
    if (data.isEmpty()) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("JSON object for calf deregistrations does not contain any data sets.");
        return ReadCode::DataNotLoaded;
    }
    if (calfDeregistrations.addCalfDeregistrationsRowsFromEncodedData(data.constData(), data.size())
        != CalfDeregistrations::LoadResult::Loaded) {
        qCWarning(lcQuorvelDataSource).noquote() << tr("Calf deregistrations of the device could not be loaded.");
        return ReadCode::DataNotLoaded;
    }
    qCDebug(lcQuorvelDataSource).noquote() << QStringLiteral("%1 calf deregistrations data sets loaded from device.")
                                                  .arg(calfDeregistrations.getNumberOfRows());
    return ReadCode::Success;
}

qint8 QuorvelDataSource::exportData()
{
    // The calf table is only fetched after all animals have loaded; an animal failure returns its
    // code and skips the table.
    const qint8 animalCode = exportAnimalData();
    if (animalCode != ReadCode::Success)
        return animalCode;
    return exportCalfDeregistrationsData();
}

namespace {

// The import printers hand the text on in "%s" pieces, which end at a zero byte: a text without encoding can
// hold one, and the device would store the file cut short.
bool transportTextCanBeSent(const char* text, int length, int capacity)
{
    // Zero, negative or over-capacity lengths are refused. With a capacity of 100, a length of 100
    // passes and 101 fails.
    if (length <= 0 || length > capacity)
        return false;
    return std::memchr(text, '\0', size_t(length)) == nullptr;
}

} // namespace

// Every animal of the store, in view order (by visual ID), encoded once: the text checked here is the text sent.
qint8 QuorvelDataSource::prepareAnimals(PreparedHerd* herd, PendingWriteBack* kept)
{
    // The store's current transport modes; they go into the meta text of the start request.
    herd->encodingType = getEncodingType();
    herd->compressionType = getCompressionType();
    herd->animals.clear();
    // The filter is reset so that the walk covers every animal.
    animals.resetFilter();
    herd->animals.reserve(size_t(animals.getNumberOfAnimals()));
    // One buffer of encodedAnimalBufferSize is reused for every animal, and each result is copied
    // out of it.
    std::vector<char> text(Animals::encodedAnimalBufferSize, 0);
    bool ok = false;
    for (AnimalHeader* animal = animals.firstAnimal(&ok); ok; animal = animals.nextAnimal(&ok)) {
        const int length = animal->convertFileContentToEncoded(text.data(), int(text.size()));
        const quint32 visualId = animal->getUINT32Value(AnimalHeader::visualId);
        // An empty or cut "data" string would make the device store an animal without its file.
        if (!transportTextCanBeSent(text.data(), length, int(text.size()))) {
            qCWarning(lcQuorvelDataSource).noquote()
                << tr("Animal %1 could not be prepared for the transfer to the device; nothing was sent, the "
                      "device keeps its herd.")
                       .arg(visualId);
            // A single animal that cannot be encoded stops the preparation before anything is
            // sent.
            return WriteCode::AnimalNotWritten;
        }
        herd->animals.push_back(
            {animal->getUINT32Value(AnimalHeader::internalId), visualId, QByteArray(text.data(), length)});
        if (kept != nullptr) {
            QString problem;
            // With a pending store, each text is written to disk at once and dropped from memory,
            // leaving the text empty; sendAnimal reads it back when it finds the text empty.
            if (!kept->keepAnimal(herd->animals.back(), &problem))
                return reportHerdNotKept(*kept, problem);
            herd->animals.back().transportText = QByteArray();
        }
    }
    return WriteCode::Success;
}

qint8 QuorvelDataSource::reportHerdNotKept(const PendingWriteBack& kept, const QString& problem)
{
    qCWarning(lcQuorvelDataSource).noquote()
        << tr("The herd could not be kept in %1 before the write-back (%2); nothing was sent, the device keeps "
              "its herd.")
               .arg(QDir::toNativeSeparators(kept.deviceDirectory()), problem);
    return WriteCode::AnimalNotWritten;
}

qint8 QuorvelDataSource::prepareCalfTable(PreparedHerd* herd)
{
    // The whole table is encoded at once into a fixed buffer and checked like an animal's text.
    std::vector<char> text(CALF_TEXT_BUFFER_SIZE, 0);
    const int length = calfDeregistrations.convertFileContentToEncoded(text.data(), int(text.size()));
    if (!transportTextCanBeSent(text.data(), length, int(text.size()))) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("Calf deregistrations could not be prepared for the transfer to the device; nothing was sent, "
                  "the device keeps its herd.");
        return WriteCode::CalfTableNotWritten;
    }
    herd->calfTableText = QByteArray(text.data(), length);
    return WriteCode::Success;
}

qint8 QuorvelDataSource::prepareWriteBack(PreparedHerd* herd, PendingWriteBack* kept)
{
    // Animals first, then the table. Nothing is sent here, so any failure leaves the device
    // untouched.
    const qint8 animalCode = prepareAnimals(herd, kept);
    if (animalCode != WriteCode::Success)
        return animalCode;
    return prepareCalfTable(herd);
}

// The device would drop what does not fit after it has emptied its store. A device that does not tell its
// maximum is sent the herd as it is.
qint8 QuorvelDataSource::checkHerdFitsDevice(const PreparedHerd& herd)
{
    bool delivered = false;
    const int maximum = maxRowsAnimalData(&delivered);
    // Example: with a maximum of 500, a herd of 500 passes and 501 is refused.
    if (!delivered || herd.animals.size() <= size_t(maximum))
        return WriteCode::Success;
    qCWarning(lcQuorvelDataSource).noquote()
        << tr("The herd of %1 animals does not fit into the device, which holds at most %2 animals; nothing was "
              "sent, the device keeps its herd.")
               .arg(herd.animals.size())
               .arg(maximum);
    return WriteCode::AnimalNotWritten;
}

qint8 QuorvelDataSource::sendAnimal(const PreparedHerd::Animal& animal, const PendingWriteBack* kept, qint64* sendMs,
                                    qint64* receiveMs)
{
    qCDebug(lcQuorvelDataSource).noquote() << QStringLiteral("Saving animal %1").arg(animal.visualId);
    QElapsedTimer clock;
    clock.start();
    QByteArray keptText;
    // An empty text with a pending store means prepareAnimals moved the text to disk.
    const bool fromKept = animal.transportText.isEmpty() && kept != nullptr;
    if (fromKept && !kept->readKeptText(animal.animalId, &keptText)) {
        qCWarning(lcQuorvelDataSource).noquote()
            << tr("Animal %1 could not be read back from the kept write-back.").arg(animal.visualId);
        return WriteCode::AnimalNotWritten;
    }
    const QByteArray& text = fromKept ? keptText : animal.transportText;
    // Stale bytes are dropped here because this path writes through devicePrintf, not through
    // sendRequest.
    discardWaitingInput();
    // The import object goes out in pieces through devicePrintf, each handed to the port without
    // waiting; a negative result from the printer ends the send.
    if (Animals::printAnimalImportObject(devicePrintf, animal.animalId, text.constData(), uint32_t(text.size())) < 0)
        return WriteCode::AnimalNotWritten;
    // One drain wait for the whole object, of up to importDrainTimeoutMs.
    if (serialPort->bytesToWrite() > 0 && !waitUntilWritten(importDrainTimeoutMs)) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(notAllBytesWritten);
        return WriteCode::AnimalNotWritten;
    }
    const qint64 tw = clock.elapsed();
    rapidjson::Document answer;
    if (!readJsonObject(answer, importAnswerTimeoutMs))
        return WriteCode::AnimalNotWritten;
    // The answer under importAnimalData must contain "successful" as a word.
    if (!reportsSuccess(JsonTools::getString(answer, "importAnimalData")))
        return WriteCode::AnimalNotWritten;
    const qint64 te = clock.elapsed();
    qCDebug(lcQuorvelDataSource).noquote() << QStringLiteral("%1 ms to completely send animal dataset.").arg(te);
    *sendMs = tw;
    *receiveMs = te - tw;
    return WriteCode::Success;
}

qint8 QuorvelDataSource::sendAnimals(const PreparedHerd& herd, const PendingWriteBack* kept)
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return WriteCode::PortNotOpen;
    }
    // The meta text tells the device the transport modes and how many animals to expect.
    const QByteArray start =
        QStringLiteral("{ \"cmd\": \"startAnimalImport\",\n\"meta\": \"%1\" }\n")
            .arg(transportModeText(herd.encodingType, herd.compressionType, int(herd.animals.size())))
            .toLatin1();
    sendRequest(start);
    rapidjson::Document answer;
    // Any object answer counts as started; its content is not checked.
    if (!readJsonObject(answer, startImportTimeoutMs) || !answer.IsObject())
        return WriteCode::ImportNotStarted;

    qint64 sendTotal = 0;
    qint64 receiveTotal = 0;
    qint64 count = 0;
    qint8 code = WriteCode::Success;
    // Animals go in herd order (by visual ID); the first failure stops the loop with its code.
    for (const PreparedHerd::Animal& animal : herd.animals) {
        qint64 sendMs = 0;
        qint64 receiveMs = 0;
        code = sendAnimal(animal, kept, &sendMs, &receiveMs);
        if (code != WriteCode::Success)
            break;
        sendTotal += sendMs;
        receiveTotal += receiveMs;
        ++count;
    }
    // Averages cover only confirmed animals, and only when there is at least one, so there is no
    // division by zero.
    if (count > 0)
        qCDebug(lcQuorvelDataSource).noquote()
            << QStringLiteral("%1 ms total avg. %2 ms send avg. %3 ms receive avg. %4 ms total. %5 ms tx total. "
                              "%6 ms rx total.")
                   .arg((sendTotal + receiveTotal) / count)
                   .arg(sendTotal / count)
                   .arg(receiveTotal / count)
                   .arg(sendTotal + receiveTotal)
                   .arg(sendTotal)
                   .arg(receiveTotal);
    return code;
}

qint8 QuorvelDataSource::sendCalfTable(const PreparedHerd& herd)
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return WriteCode::CalfTablePortNotOpen;
    }
    discardWaitingInput();
    // The printer's result is not checked here; a failed print shows up as a missing or
    // unsuccessful answer.
    CalfDeregistrations::printImportObject(devicePrintf, herd.calfTableText.constData(),
                                           uint32_t(herd.calfTableText.size()));
    qint8 code = WriteCode::Success;
    if (serialPort->bytesToWrite() > 0 && !waitUntilWritten(importDrainTimeoutMs)) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(notAllBytesWritten);
        // A slow drain is not fatal by itself: the answer is still read, and CalfTableNotDrained
        // is returned only when that answer reports success.
        code = WriteCode::CalfTableNotDrained;
    }
    rapidjson::Document answer;
    if (!readJsonObject(answer, importAnswerTimeoutMs))
        return WriteCode::CalfTableNotWritten;
    if (!reportsSuccess(JsonTools::getString(answer, "importCalfDeregistrationsData")))
        return WriteCode::CalfTableNotWritten;
    return code;
}

qint8 QuorvelDataSource::sendWriteBack(const PreparedHerd& herd, const PendingWriteBack* kept)
{
    // The table is sent only after every animal was confirmed.
    const qint8 animalCode = sendAnimals(herd, kept);
    if (animalCode != WriteCode::Success)
        return animalCode;
    return sendCalfTable(herd);
}

qint8 QuorvelDataSource::importAnimalData()
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return WriteCode::PortNotOpen;
    }
    PreparedHerd herd;
    // Writes back the animals from memory only: nothing is kept on disk (kept is null), and the
    // size check of importData is skipped.
    const qint8 code = prepareAnimals(&herd);
    return code != WriteCode::Success ? code : sendAnimals(herd, nullptr);
}

qint8 QuorvelDataSource::importCalfDeregistrationsData()
{
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return WriteCode::CalfTablePortNotOpen;
    }
    PreparedHerd herd;
    // Sends the calf table alone, without the animals and without a copy on disk.
    const qint8 code = prepareCalfTable(&herd);
    return code != WriteCode::Success ? code : sendCalfTable(herd);
}

qint8 QuorvelDataSource::importData()
{
    // An interruption before the write-back ends the run here; one during it waits until the device holds its
    // whole herd again (startAnimalImport empties the device's store).
    RunInterruption::checkPoint();
    if (!serialPort->isOpen()) {
        qCWarning(lcQuorvelDataSource).noquote() << tr(serialPortNotOpen).arg(serialPortName);
        return WriteCode::PortNotOpen;
    }
    // The herd is kept on disk before startAnimalImport empties the device's store, until the device confirmed all
    // of it; each animal's text goes there as it is made and is sent from there.
    PendingWriteBack pending(identity());
    QString problem;
    if (!pending.beginStore(&problem))
        return reportHerdNotKept(pending, problem);
    PreparedHerd herd;
    qint8 code = prepareWriteBack(&herd, &pending);
    if (code == WriteCode::Success)
        code = checkHerdFitsDevice(herd);
    if (code != WriteCode::Success)
        return code;
    // An interruption up to here leaves nothing kept (the staging folder goes with `pending`): nothing was sent.
    RunInterruption::checkPoint();
    // finishStore receives the modes and the calf table, so the kept copy holds everything the
    // send needs.
    if (!pending.finishStore(herd.encodingType, herd.compressionType, herd.calfTableText, &problem))
        return reportHerdNotKept(pending, problem);
    // The hold lasts until the function returns.
    const RunInterruption::Hold writeBack;
    code = sendWriteBack(herd, &pending);
    // 22: the device confirmed the calf table, only its last bytes left the port late.
    if (code == WriteCode::Success || code == WriteCode::CalfTableNotDrained) {
        // removeConfirmed runs only on these two codes; every other result leaves the kept copy on
        // disk.
        pending.removeConfirmed();
        return code;
    }
    qCWarning(lcQuorvelDataSource).noquote()
        << tr("The write-back broke off; the herd of %1 animals is kept in %2 and will be completed by the next "
              "run against this device.")
               .arg(herd.animals.size())
               .arg(QDir::toNativeSeparators(pending.storedPath()));
    return code;
}
