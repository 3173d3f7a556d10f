#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL 15 server of one test binary's own: a cluster made by initdb in a temporary directory, listening
// on 127.0.0.1 on a free port and on a socket in that directory. Nothing is shared with other test binaries or
// other checkouts on the machine. The server stops when the object goes; a watcher process stops it and removes
// the cluster when the test binary dies without running its destructors.
//
// As root the cluster runs as the user postgres, since the server refuses to run as root.
//
// The login of the tests is a password login over TCP, as the program's: user() and password().
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster, starts it and prepares the feeder template database. False, with lastError(), otherwise.
    bool start();
    void stop();
    // Starts the cluster again after stop(), with its databases, on a new port.
    bool restart();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return serverPort; }
    QString user() const { return QStringLiteral("qvfeeder"); }
    QString password() const { return loginPassword; }
    QString lastError() const { return error; }

    // A new database with the feeder's schemas and tables (tests/support/tevikfeeder.sql), and no rows.
    // Each call gives a name of its own.
    QString createFeederDatabase();

    // Runs SQL through psql; rows come back one a line, columns separated by '|', NULL as "NULL".
    bool execute(const QString& database, const QString& sql, QString* output = nullptr);
    // The single value or the rows of a query, empty on failure (see lastError()).
    QString query(const QString& database, const QString& sql);

    static QString fixtureSqlPath();
    // A port nobody listens on right now. Another process may take it before it is bound; start() then tries
    // again with a new one.
    static int unusedTcpPort();

private:
    bool prepareDirectory();
    bool initCluster();
    bool startCluster();
    void startWatcher();
    QStringList asServerUser(const QString& program, const QStringList& arguments) const;
    bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr,
                 const QByteArray& input = QByteArray());
    QString binary(const QString& name) const;
    QString dataDirectory() const;
    QString socketDirectory() const;

    QTemporaryDir directory;
    QString loginPassword;
    QString error;
    int serverPort = 0;
    int databaseCount = 0;
    bool running = false;
    bool asRoot = false;
};
