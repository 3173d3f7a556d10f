#pragma once

#include <QByteArray>
#include <QSqlError>

// libpq's connection and result, as its header declares them.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
class QSqlDatabase;

// A statement prepared on the feeder's server through libpq, on the connection Qt's driver opened, and executed
// with its values sent as parameters apart from its text. It runs only inside the transaction the connection has
// open, so that a failure is rolled back with everything else of that transaction. Its errors have the form of
// the driver's own, so that the log shows a failed statement the same way whichever road it took.
class TevikDataSourceStatement
{
public:
    // The connection is the driver's and outlives the statement.
    explicit TevikDataSourceStatement(PGconn* connection);
    // Releases the statement on the server, unless the connection is in a failed transaction (the server would
    // refuse it; the statement then stays until the session ends, under a name no other statement takes).
    ~TevikDataSourceStatement();
    TevikDataSourceStatement(const TevikDataSourceStatement&) = delete;
    TevikDataSourceStatement& operator=(const TevikDataSourceStatement&) = delete;

    // libpq's connection of an open QPSQL connection, or nullptr when its driver offers none.
    static PGconn* connectionOf(const QSqlDatabase& database);

    // `text` names its parameters $1 to $parameterCount; the server infers their types from where they stand.
    bool prepare(const QByteArray& text, int parameterCount);
    bool isPrepared() const { return prepared; }
    // One execution with parameterCount values: text, or nullptr for NULL.
    bool execute(const char* const* values);
    const QSqlError& lastError() const { return error; }
    const QByteArray& serverName() const { return name; }
    int parameterCount() const { return parameters; }

    // The driver's form of a failure: its text after "QPSQL: ", the server's message (the result's, else the
    // connection's) followed by the SQLSTATE in parentheses, and the SQLSTATE as the error's code.
    static QSqlError driverError(PGconn* connection, const char* failureText, const PGresult* result);
    // A statement refused because no transaction is open (or there is no libpq connection at all).
    static QSqlError outsideTransactionError(PGconn* connection, const char* failureText);
    static const char* const executionFailure;

private:
    bool insideTransaction(const char* failureText);

    PGconn* connection;
    QByteArray name;
    int parameters = 0;
    bool prepared = false;
    QSqlError error;
};
