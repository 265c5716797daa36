/*
 * Brackets one query for the server's time between two local clock readings and passes all three
 * on.
 */
#include "sql/server_clock.h"

#include "sql/sql_db.h"
#include "support/plant_clock.h"

TDateTime ReadServerClock(TSQLTransaction& Transaction) {
    TSQLQuery q(&Transaction);
    q.Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral("select now()"));
    const TDateTime before = Now();
    q.Open();
    // The span covers preparing, running and fetching, so several round trips.
    const TDateTime after = Now();
    const TDateTime server = q.AsFloat(0);
    NoteServerClock(server, before, after);
    return server;
}
