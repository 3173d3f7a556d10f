#pragma once

#include <QSqlError>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
class TevikDataSourceStatement;

// Executions of prepared statements sent to the feeder's server one after the other, without waiting for each
// answer, and answered together: one round trip for all of them. They run in the transaction the connection has
// open; after the first that fails the server runs none of the rest, and the transaction is lost.
class TevikDataSourcePipeline
{
public:
    explicit TevikDataSourcePipeline(PGconn* connection);
    // Reads the answers still due and leaves pipeline mode, so that the connection takes single statements again.
    ~TevikDataSourcePipeline();
    TevikDataSourcePipeline(const TevikDataSourcePipeline&) = delete;
    TevikDataSourcePipeline& operator=(const TevikDataSourcePipeline&) = delete;

    // The values stay where they are until finish().
    bool send(const TevikDataSourceStatement& statement, const char* const* values);
    // True when every execution sent succeeded; otherwise the first failure's error is kept.
    bool finish();
    const QSqlError& lastError() const { return error; }

private:
    bool enter();
    void readUntilSynchronised();
    void failAt(const PGresult* result);

    PGconn* connection;
    bool entered = false;
    bool synchronising = false;
    bool failed = false;
    int executions = 0;
    QSqlError error;
};
