#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// An HTTP server inside the test process, on a free loopback port: it keeps every request as it arrived and
// answers each through the test's responder (by default 200 with "{}"). Runs in the test's event loop.
class CapturingHttpServer : public QObject
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and raw query, as the request line carries them
        QList<Header> headers;
        QByteArray body;

        QByteArray path() const;
        QByteArray query() const;
        // The value of the first header of that name (case-insensitive); null when there is none.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Answer
    {
        enum class Kind { Reply, Hang, Drop, Drip };
        Kind kind = Kind::Reply;
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body = "{}";
        QList<Header> headers{{"Content-Type", "application/json"}};
        int dripIntervalMs = 0; // Drip: the head at once, then the body one byte at a time

        static Answer reply(int status, const QByteArray& body, const QByteArray& reason = "Status");
        static Answer hang();
        static Answer drop();
        static Answer drip(const QByteArray& body, int intervalMs);
    };

    using Responder = std::function<Answer(const Request&)>;

    explicit CapturingHttpServer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const;
    QString baseUrl() const;
    void setResponder(Responder value);

    const QList<Request>& requests() const { return received; }
    // Spins the event loop until that many requests have arrived; false when the time ran out first.
    bool waitForRequests(int count, int timeoutMs = 20000);

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void drip(QTcpSocket* socket, const QByteArray& rest, int intervalMs);

    QTcpServer server;
    Responder responder;
    QList<Request> received;
};
