/*
 * Serves HTTP on the loopback interface for tests and records each request. Bytes from a socket
 * collect in a dynamic property until parseRequest finds a full head plus its Content-Length body.
 * The request is then appended to received and handed to the responder. Its Answer replies at
 * once, sends the body one byte per interval, aborts the connection or leaves it hanging. Replies
 * state Connection: close and the socket is closed after them, so a replied connection ends with
 * its answer.
 */
#include "capturinghttpserver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Keeping unparsed bytes on the socket itself lets a request split across several readyRead
// signals be completed later, without a per-socket map.
const char* const pendingProperty = "pendingBytes";

// A whole request in buffer: its head and as much body as Content-Length says; the bytes it used, or 0.
int parseRequest(const QByteArray& buffer, CapturingHttpServer::Request* request)
{
    // Returns 0, and the caller keeps the bytes, when the blank line ending the head has not
    // arrived, the request line lacks a target, or the body is short. Example: a head ending at
    // index 100 with Content-Length 5 needs 109 bytes and returns 109.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return 0;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return 0;
    request->method = requestLine.at(0);
    request->target = requestLine.at(1);
    request->headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        // Splitting on '\n' and then trimming also strips the '\r' of each CRLF line end; lines
        // with no name before a colon are skipped.
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric Content-Length gives 0, so the request then has no body.
    const int length = request->header("Content-Length").toInt();
    const int bodyStart = headEnd + 4;
    if (buffer.size() < bodyStart + length)
        return 0;
    request->body = buffer.mid(bodyStart, length);
    return bodyStart + length;
}

} // namespace

QByteArray CapturingHttpServer::Request::path() const
{
    const int mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray CapturingHttpServer::Request::query() const
{
    const int mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

QByteArray CapturingHttpServer::Request::header(const QByteArray& name) const
{
    // Names compare case-insensitively, and the first matching header wins.
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool CapturingHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CapturingHttpServer::Answer CapturingHttpServer::Answer::reply(int status, const QByteArray& body,
                                                               const QByteArray& reason)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.reason = reason;
    return answer;
}

CapturingHttpServer::Answer CapturingHttpServer::Answer::hang()
{
    Answer answer;
    answer.kind = Kind::Hang;
    return answer;
}

CapturingHttpServer::Answer CapturingHttpServer::Answer::drop()
{
    Answer answer;
    answer.kind = Kind::Drop;
    return answer;
}

CapturingHttpServer::Answer CapturingHttpServer::Answer::drip(const QByteArray& body, int intervalMs)
{
    Answer answer;
    answer.kind = Kind::Drip;
    answer.body = body;
    answer.dripIntervalMs = intervalMs;
    return answer;
}

CapturingHttpServer::CapturingHttpServer(QObject* parent)
    : QObject(parent),
      responder([](const Request&) { return Answer(); })
{
    connect(&server, &QTcpServer::newConnection, this, &CapturingHttpServer::accept);
}

bool CapturingHttpServer::listen()
{
    // Port 0 lets the system pick a free port, which port() and baseUrl() then report.
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 CapturingHttpServer::port() const
{
    return server.serverPort();
}

QString CapturingHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void CapturingHttpServer::setResponder(Responder value)
{
    responder = std::move(value);
}

bool CapturingHttpServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // qWait keeps processing events, so sockets are served while the test waits. count is a total
    // since the server started, not a number of new requests.
    while (received.size() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return received.size() >= count;
}

void CapturingHttpServer::accept()
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // Parenting each socket to the server ties its lifetime to the server's; a disconnect
        // deletes it earlier.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CapturingHttpServer::readFrom(QTcpSocket* socket)
{
    // Leftover bytes from earlier reads come first. Only one request is parsed per call, and any
    // bytes after it stay in the property.
    QByteArray buffer = socket->property(pendingProperty).toByteArray() + socket->readAll();
    Request request;
    const int used = parseRequest(buffer, &request);
    if (used == 0) {
        socket->setProperty(pendingProperty, buffer);
        return;
    }
    socket->setProperty(pendingProperty, buffer.mid(used));
    // The request is recorded before it is answered, so hung and dropped requests count for
    // waitForRequests too.
    received.append(request);
    answer(socket, request);
}

void CapturingHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    const Answer reply = responder(request);
    if (reply.kind == Answer::Kind::Hang)
        return;
    if (reply.kind == Answer::Kind::Drop) {
        // abort closes the connection at once without sending any response.
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const Header& header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Content-Length gives the whole body even for a drip, so the client waits for every byte.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (reply.kind == Answer::Kind::Drip) {
        socket->write(head);
        drip(socket, reply.body, reply.dripIntervalMs);
        return;
    }
    socket->write(head + reply.body);
    // disconnectFromHost closes only after the written bytes have been sent.
    socket->disconnectFromHost();
}

// The socket is the timer's context: a client that gave up ends the drip with its connection.
void CapturingHttpServer::drip(QTcpSocket* socket, const QByteArray& rest, int intervalMs)
{
    // A body of "abc" at 50 ms sends one byte on each of three timer shots and closes on the
    // fourth call, when nothing is left.
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(intervalMs, socket, [this, socket, rest, intervalMs] {
        // Stops if the client has closed in the meantime, so nothing is written to a closed
        // connection.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(rest.left(1));
        drip(socket, rest.mid(1), intervalMs);
    });
}
