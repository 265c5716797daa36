/*
 * Asks information_schema once which of the named tables exist, then runs the create statements of
 * the absent ones in list order.
 */
#include "plantdb/missing_tables.h"

#include "sql/sql_db.h"

#include <QStringList>

void CreateMissingTables(TSQLTransaction& Transaction,
                         std::initializer_list<std::pair<QString, QString>> Tables) {
    QStringList names;
    // Names enter the SQL unescaped, and an empty list would give "in ()", a syntax error: pass at
    // least one plain name.
    for (const auto& table : Tables)
        names.append(QLatin1Char('\'') + table.first + QLatin1Char('\''));
    TSQLQuery q(&Transaction);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.ReadOnly = true;
    q.SetSQL(
        QStringLiteral("select table_name from information_schema.tables where table_schema = database() "
                       "and table_name in (") +
        names.join(QStringLiteral(", ")) + QLatin1Char(')'));
    q.Open();
    QStringList present;
    for (; !q.Eof(); q.Next())
        present.append(q.AsString(0).toLower());
    q.Close();
    for (const auto& [table, sql] : Tables) {
        // Only the server's names were lower-cased: a listed name with a capital never matches,
        // and its statement runs on every call.
        if (present.contains(table))
            continue;
        TSQLQuery create(&Transaction);
        create.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
        create.SetSQL(sql);
        create.ExecSQL();
    }
}
