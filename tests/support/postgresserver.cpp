/*
 * Runs a private PostgreSQL cluster for tests by calling the server's own tools as child
 * processes. start() prepares the directory and password file, runs initdb, and starts the server
 * with pg_ctl on a free loopback port. It then launches a detached shell watcher and loads the
 * fixture SQL into a template database, which createFeederDatabase() clones once per call. Every
 * tool runs through runTool(), which sets the shared error text, and through asServerUser().
 */
#include "postgresserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const serverBinDirectory = "/usr/lib/postgresql/15/bin";
const char* const serverUserName = "postgres";
const char* const templateDatabase = "feeder_template";
// Number of fresh ports tried, since a port found free can be taken before the server binds it.
const int startAttempts = 5;
const int toolTimeoutMs = 120000;

} // namespace

int PostgresServer::unusedTcpPort()
{
    // Binding port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
    // socket is closed at once, so the port is free only at that moment. The result is 0 when no
    // port could be found.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

namespace {

QString randomPassword()
{
    // A 64-bit random value as 16 zero-padded hex digits, so 255 gives "pw-00000000000000ff".
    return QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" turns into
    // 'it'\''s' and the shell sees a single word.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

PostgresServer::PostgresServer() : loginPassword(randomPassword()), asRoot(::geteuid() == 0)
{
}

PostgresServer::~PostgresServer()
{
    stop();
}

QString PostgresServer::fixtureSqlPath()
{
    return QStringLiteral(QV_SOURCE_DIR "/tests/support/tevikfeeder.sql");
}

QString PostgresServer::binary(const QString& name) const
{
    return QString::fromLatin1(serverBinDirectory) + QLatin1Char('/') + name;
}

QString PostgresServer::dataDirectory() const
{
    return directory.filePath(QStringLiteral("data"));
}

QString PostgresServer::socketDirectory() const
{
    return directory.filePath(QStringLiteral("socket"));
}

QStringList PostgresServer::asServerUser(const QString& program, const QStringList& arguments) const
{
    if (!asRoot)
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QString::fromLatin1(serverUserName),
                       QStringLiteral("--"), program}
           + arguments;
}

bool PostgresServer::runTool(const QString& program, const QStringList& arguments, QString* output,
                             const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        error = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    // Standard input is closed even when there is no input, so a tool reading a script from "-"
    // sees its end instead of waiting.
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        error = program + QStringLiteral(" did not finish");
        return false;
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (output)
        *output = out;
    // On failure, the error holds the command line, standard error and standard output together.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromUtf8(process.readAllStandardError()) + out;
        return false;
    }
    return true;
}

bool PostgresServer::prepareDirectory()
{
    if (!directory.isValid()) {
        error = QStringLiteral("no temporary directory: ") + directory.errorString();
        return false;
    }
    if (!QDir().mkpath(socketDirectory())) {
        error = QStringLiteral("no socket directory");
        return false;
    }
    QFile passwordFile(directory.filePath(QStringLiteral("password")));
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(loginPassword.toUtf8() + '\n') < 0) {
        error = QStringLiteral("password file not written");
        return false;
    }
    passwordFile.close();
    if (!asRoot)
        return true;
    const passwd* serverUser = ::getpwnam(serverUserName);
    if (!serverUser) {
        error = QStringLiteral("the user postgres does not exist");
        return false;
    }
    // As root, the server user must own the directory, the socket directory and the password file
    // that initdb reads.
    for (const QString& path : {directory.path(), socketDirectory(), passwordFile.fileName()}) {
        if (::chown(QFile::encodeName(path).constData(), serverUser->pw_uid, serverUser->pw_gid) != 0) {
            error = QStringLiteral("chown failed for ") + path;
            return false;
        }
    }
    return true;
}

bool PostgresServer::initCluster()
{
    // Socket connections are trusted, so psql sets up databases through the socket without a
    // password, while TCP logins need the password with scram-sha-256.
    const QStringList command = asServerUser(
        binary(QStringLiteral("initdb")),
        {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-U"), user(),
         QStringLiteral("--pwfile=") + directory.filePath(QStringLiteral("password")),
         QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
         QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync")});
    return runTool(command.first(), command.mid(1));
}

bool PostgresServer::startCluster()
{
    // Each attempt picks a new port, so a start that failed because another process took the port
    // first is retried.
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        serverPort = unusedTcpPort();
        // fsync, full-page writes and synchronous commit are off, trading crash safety for speed
        // in a cluster that is thrown away.
        const QString options =
            QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -c unix_socket_directories=%2 -c fsync=off "
                           "-c full_page_writes=off -c synchronous_commit=off -c shared_buffers=16MB "
                           "-c max_connections=20")
                .arg(serverPort)
                .arg(socketDirectory());
        const QStringList command =
            asServerUser(binary(QStringLiteral("pg_ctl")),
                         {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-l"),
                          directory.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                          QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")});
        if (runTool(command.first(), command.mid(1))) {
            running = true;
            return true;
        }
    }
    // runTool overwrites error on each attempt, so only the last failure is kept, and the server
    // log is appended to it.
    QFile log(directory.filePath(QStringLiteral("server.log")));
    if (log.open(QIODevice::ReadOnly))
        error += QStringLiteral("\nserver log:\n") + QString::fromUtf8(log.readAll());
    return false;
}

void PostgresServer::startWatcher()
{
    const QStringList stopCommand =
        asServerUser(binary(QStringLiteral("pg_ctl")), {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"),
                                                        QStringLiteral("immediate"), QStringLiteral("stop")});
    QStringList quotedStop;
    for (const QString& part : stopCommand)
        quotedStop << shellQuoted(part);
    // The loop uses kill -0 to check whether the test binary still exists. Once it is gone, the
    // loop stops the server immediately and removes the directory.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; rm -rf %3")
            .arg(QCoreApplication::applicationPid())
            .arg(quotedStop.join(QLatin1Char(' ')))
            .arg(shellQuoted(directory.path()));
    QProcess watcher;
    watcher.setProgram(QStringLiteral("/bin/sh"));
    watcher.setArguments({QStringLiteral("-c"), script});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached, the watcher outlives both this QProcess object and the test binary.
    watcher.startDetached();
}

bool PostgresServer::start()
{
    if (running)
        return true;
    if (!prepareDirectory() || !initCluster() || !startCluster())
        return false;
    startWatcher();
    // The template is created in the postgres database over the socket and then filled from the
    // fixture SQL. Each later database copies it without running the script again.
    if (!execute(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1;").arg(templateDatabase)))
        return false;
    QString output;
    return runTool(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-h"), socketDirectory(), QStringLiteral("-p"), QString::number(serverPort),
                    QStringLiteral("-U"), user(), QStringLiteral("-d"), QString::fromLatin1(templateDatabase),
                    QStringLiteral("-f"), fixtureSqlPath()},
                   &output);
}

bool PostgresServer::restart()
{
    // Only startCluster runs here; initdb and the template are skipped, and the port changes, so
    // clients must read port() again.
    return running || startCluster();
}

void PostgresServer::stop()
{
    if (!running)
        return;
    // running is cleared first, so a later call, such as the destructor's, does nothing even when
    // pg_ctl fails.
    running = false;
    const QStringList command = asServerUser(binary(QStringLiteral("pg_ctl")),
                                             {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"),
                                              QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    runTool(command.first(), command.mid(1));
}

QString PostgresServer::createFeederDatabase()
{
    // The counter gives feeder_1, feeder_2 and so on; it advances even when creation fails, so no
    // name repeats.
    const QString name = QStringLiteral("feeder_%1").arg(++databaseCount);
    if (!execute(QStringLiteral("postgres"),
                 QStringLiteral("CREATE DATABASE %1 TEMPLATE %2;").arg(name).arg(templateDatabase)))
        return QString();
    return name;
}

bool PostgresServer::execute(const QString& database, const QString& sql, QString* output)
{
    QString out;
    // -A -t -F | give unaligned rows without headers, so rows (1,a) and (2,b) come back as
    // "1|a\n2|b". The SQL is piped in on standard input through -f -.
    const bool ok = runTool(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"),
                                                     QStringLiteral("-A"), QStringLiteral("-t"),
                                                     QStringLiteral("-F"), QStringLiteral("|"),
                                                     QStringLiteral("-P"), QStringLiteral("null=NULL"),
                                                     QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                     QStringLiteral("-h"), socketDirectory(),
                                                     QStringLiteral("-p"), QString::number(serverPort),
                                                     QStringLiteral("-U"), user(),
                                                     QStringLiteral("-d"), database,
                                                     QStringLiteral("-f"), QStringLiteral("-")},
                            &out, sql.toUtf8());
    if (output)
        *output = out.trimmed();
    return ok;
}

QString PostgresServer::query(const QString& database, const QString& sql)
{
    QString output;
    // A query that returns no rows also yields an empty text, so the result alone cannot tell
    // failure from an empty answer.
    return execute(database, sql, &output) ? output : QString();
}
