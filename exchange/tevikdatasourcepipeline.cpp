/*
 * Sends executions of prepared statements in libpq's pipeline mode and reads their answers after
 * one synchronisation. The first send() enters pipeline mode, and only while a transaction is
 * open; each send() counts an execution, and finish() sends the synchronisation and reads answers
 * until its result arrives. `failed` stops further sends and keeps the first failure's error.
 */
#include "exchange/tevikdatasourcepipeline.h"

#include "exchange/tevikdatasourcestatement.h"

#include <libpq-fe.h>

namespace {

const int textResults = 0;

} // namespace

TevikDataSourcePipeline::TevikDataSourcePipeline(PGconn* connection) : connection(connection)
{
}

TevikDataSourcePipeline::~TevikDataSourcePipeline()
{
    if (!entered)
        return;
    // Sends the synchronisation that finish() never sent, so the answers still due can be read
    // before pipeline mode is left.
    if (executions > 0 && !synchronising && PQpipelineSync(connection) == 1)
        synchronising = true;
    if (synchronising)
        readUntilSynchronised();
    PQexitPipelineMode(connection);
}

bool TevikDataSourcePipeline::enter()
{
    if (entered)
        return true;
    // Refuses outside a transaction, by the same rule and with the same error as a single
    // statement.
    if (!connection || PQtransactionStatus(connection) == PQTRANS_IDLE) {
        failed = true;
        error =
            TevikDataSourceStatement::outsideTransactionError(connection, TevikDataSourceStatement::executionFailure);
        return false;
    }
    if (PQenterPipelineMode(connection) != 1) {
        failAt(nullptr);
        return false;
    }
    entered = true;
    return true;
}

bool TevikDataSourcePipeline::send(const TevikDataSourceStatement& statement, const char* const* values)
{
    if (failed || !enter())
        return false;
    if (PQsendQueryPrepared(connection, statement.serverName().constData(), statement.parameterCount(), values, nullptr,
                            nullptr, textResults)
        != 1) {
        failAt(nullptr);
        return false;
    }
    ++executions;
    return true;
}

bool TevikDataSourcePipeline::finish()
{
    if (failed)
        return false;
    // Nothing was sent, so there is nothing to synchronise or read.
    if (executions == 0)
        return true;
    if (PQpipelineSync(connection) != 1) {
        failAt(nullptr);
        return false;
    }
    synchronising = true;
    readUntilSynchronised();
    return !failed;
}

// Each execution's answer is its results followed by a null one; the synchronisation's own result ends them all.
// A lost connection ends them as well.
void TevikDataSourcePipeline::readUntilSynchronised()
{
    int nulls = 0;
    while (synchronising) {
        PGresult* result = PQgetResult(connection);
        if (!result) {
            // More nulls than executions without the synchronisation's result would otherwise loop
            // forever: with 2 executions, a third null ends the reading as a failure.
            if (PQstatus(connection) == CONNECTION_BAD || ++nulls > executions) {
                if (!failed)
                    failAt(nullptr);
                synchronising = false;
            }
            continue;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC)
            synchronising = false;
        else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed)
            failAt(result);
        PQclear(result);
    }
    // Reset so the destructor does not synchronise again.
    executions = 0;
}

// In the driver's form of a failed execution, as the same statement run on its own would have failed.
void TevikDataSourcePipeline::failAt(const PGresult* result)
{
    failed = true;
    error = TevikDataSourceStatement::driverError(connection, TevikDataSourceStatement::executionFailure, result);
}
