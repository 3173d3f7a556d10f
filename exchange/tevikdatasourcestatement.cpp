#include "exchange/tevikdatasourcestatement.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// The driver's own texts under its context "QPSQLResult": Qt's catalogue translates them (where it is installed) as it
// does the driver's, so they are not marked for the program's own translation.
const char* const preparationFailure = "Unable to prepare statement";

struct ResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Names unique in the process: a statement that could not be released keeps its name on the server.
QByteArray nextStatementName()
{
    static std::atomic<unsigned> counter{0};
    return QByteArrayLiteral("qvsync_rows_") + QByteArray::number(++counter);
}

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

const char* const TevikDataSourceStatement::executionFailure = "Unable to create query";

TevikDataSourceStatement::TevikDataSourceStatement(PGconn* connection)
    : connection(connection),
      name(nextStatementName())
{
}

TevikDataSourceStatement::~TevikDataSourceStatement()
{
    if (!prepared || !connection)
        return;
    const PGTransactionStatusType state = PQtransactionStatus(connection);
    if (state != PQTRANS_IDLE && state != PQTRANS_INTRANS)
        return;
    // The name is the program's own: it is an identifier, not a value.
    const QByteArray release = QByteArrayLiteral("DEALLOCATE ") + name;
    Result(PQexec(connection, release.constData()));
}

PGconn* TevikDataSourceStatement::connectionOf(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    if (!driver || !database.isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

bool TevikDataSourceStatement::prepare(const QByteArray& text, int parameterCount)
{
    parameters = parameterCount;
    if (!insideTransaction(preparationFailure))
        return false;
    const Result result(PQprepare(connection, name.constData(), text.constData(), parameterCount, nullptr));
    prepared = succeeded(result.get());
    if (!prepared)
        error = driverError(connection, preparationFailure, result.get());
    return prepared;
}

bool TevikDataSourceStatement::execute(const char* const* values)
{
    if (!prepared || !insideTransaction(executionFailure))
        return false;
    const Result result(
        PQexecPrepared(connection, name.constData(), parameters, values, nullptr, nullptr, /* text result */ 0));
    if (succeeded(result.get()))
        return true;
    error = driverError(connection, executionFailure, result.get());
    return false;
}

// Outside a transaction every execution would take effect on its own, and a refused row could no longer take
// its animal's other rows back with it. A connection that is lost or busy is left to libpq, whose error then says
// so as the driver's would.
bool TevikDataSourceStatement::insideTransaction(const char* failureText)
{
    if (connection && PQtransactionStatus(connection) != PQTRANS_IDLE)
        return true;
    error = outsideTransactionError(connection, failureText);
    return false;
}

QSqlError TevikDataSourceStatement::outsideTransactionError(PGconn* connection, const char* failureText)
{
    const QString reason =
        connection ? QCoreApplication::translate("TevikDataSourceStatement",
                                                 "The connection to the Tevik database has no open transaction.")
                   : QCoreApplication::translate("TevikDataSourceStatement",
                                                 "The connection to the Tevik database offers no libpq connection.");
    return QSqlError(QStringLiteral("QPSQL: ") + QCoreApplication::translate("QPSQLResult", failureText), reason,
                     QSqlError::StatementError);
}

QSqlError TevikDataSourceStatement::driverError(PGconn* connection, const char* failureText, const PGresult* result)
{
    const char* resultMessage = result ? PQresultErrorMessage(result) : nullptr;
    QString message = QString::fromUtf8(resultMessage && *resultMessage ? resultMessage : PQerrorMessage(connection));
    QString code;
    if (result) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        code = QString::fromLatin1(state ? state : "");
        message += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(QStringLiteral("QPSQL: ") + QCoreApplication::translate("QPSQLResult", failureText), message,
                     QSqlError::StatementError, code);
}
