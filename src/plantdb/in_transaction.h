#pragma once
// Runs Work in one transaction: committed when it returns, rolled back when it throws. The
// service and every PC write the same rows: a transaction the server chose as a deadlock's
// victim, or whose lock wait ran out, is run again from its start (up to three times), as the
// server asks.

#include "sql/sql_db.h"
#include "support/exception.h"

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
