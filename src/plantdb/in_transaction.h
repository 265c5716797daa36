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

// The server's answers the stores tell apart.
namespace ServerError {
constexpr unsigned kDuplicateKey = 1062, kTableDenied = 1142, kColumnDenied = 1143, kNoSuchTable = 1146,
                   kLockWaitTimeout = 1205, kDeadlock = 1213;
} // namespace ServerError

// A table that does not exist (yet).
inline bool MissingTable(const ESQLError& E) {
    return E.Code == ServerError::kNoSuchTable;
}
// A login without the right to read or write a table or a column of it.
inline bool AccessDenied(const ESQLError& E) {
    return E.Code == ServerError::kTableDenied || E.Code == ServerError::kColumnDenied;
}

// Opens Q; false (and nothing read) while its table does not exist yet.
inline bool OpenUnlessMissing(TSQLQuery& Q) {
    try {
        Q.Open();
        return true;
    } catch (const ESQLError& e) {
        if (MissingTable(e))
            return false;
        throw;
    }
}

// The id the last insert on Transaction's connection gave its row.
inline qint64 LastInsertId(TSQLTransaction& Transaction) {
    TSQLQuery id(&Transaction);
    id.SetSQL(QStringLiteral("select last_insert_id()"));
    id.Open();
    return id.AsInteger(0);
}

// Runs Work in one transaction: committed when it returns, rolled back when it throws. The
// service and every PC write the same rows: a transaction the server chose as a deadlock's
// victim, or whose lock wait ran out, is run again from its start (up to three times), as the
// server asks.
template <typename F> auto InTransaction(TSQLTransaction& Transaction, F&& Work) {
    using ServerError::kDeadlock, ServerError::kLockWaitTimeout;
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
