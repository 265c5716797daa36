#pragma once
// Named parameters in SQL text (":d0", ":APP_NAME") turned into the positional "?" markers of
// server-side prepared statements. Quoted strings, quoted names and comments are left alone,
// and "::" is not a parameter.

#include <QString>
#include <QStringList>

struct TParsedSql {
    QString Text;      // the statement with every parameter replaced by "?"
    QStringList Names; // the parameter of each "?", in order (a name may repeat)
};

TParsedSql ParseNamedParams(const QString& Sql);
