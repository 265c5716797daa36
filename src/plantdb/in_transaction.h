#pragma once
// How the stores of the program's own tables run their statements: readers that hold no lock,
// and units of work in one transaction.

#include "sql/sql_db.h"
#include "support/exception.h"

#include <memory>

// A read-only query on Transaction that commits as it goes (a reader holds no lock).
inline std::unique_ptr<TSQLQuery> ReadQuery(TSQLTransaction& Transaction, const QString& Sql) {
    auto q = std::make_unique<TSQLQuery>(&Transaction);
    q->Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q->ReadOnly = true;
    q->SetSQL(Sql);
    return q;
}

// Opens Q; false (and nothing read) while its table does not exist yet.
inline bool OpenUnlessMissing(TSQLQuery& Q) {
    constexpr unsigned kNoSuchTable = 1146;
    try {
        Q.Open();
        return true;
    } catch (const ESQLError& e) {
        if (e.Code == kNoSuchTable)
            return false;
        throw;
    }
}

// Runs Work in one transaction: committed when it returns, rolled back when it throws. The
// service and every PC write the same rows: a transaction the server chose as a deadlock's
// victim, or whose lock wait ran out, is run again from its start (up to three times), as the
// server asks.
template <typename F> auto InTransaction(TSQLTransaction& Transaction, F&& Work) {
    constexpr unsigned kDeadlock = 1213, kLockWaitTimeout = 1205;
    for (int attempt = 1;; ++attempt) {
        try {
            if (!Transaction.Active())
                Transaction.StartTransaction();
            auto result = Work();
            Transaction.Commit();
            return result;
        } catch (const ESQLError& e) {
            try {
                Transaction.Rollback();
            } catch (const Exception&) {
                // The connection is gone; the server drops the transaction with it.
            }
            if (attempt >= 3 || (e.Code != kDeadlock && e.Code != kLockWaitTimeout))
                throw;
        } catch (...) {
            try {
                Transaction.Rollback();
            } catch (const Exception&) {
            }
            throw;
        }
    }
}
