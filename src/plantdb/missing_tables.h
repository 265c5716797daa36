#pragma once
// The program's own tables are made only where they are missing: a login that may read and write
// them but not create any works all the same once they exist.

#include <QString>

#include <initializer_list>
#include <utility>

class TSQLTransaction;

// Each (name, create statement) whose table the current database lacks is created.
void CreateMissingTables(TSQLTransaction& Transaction,
                         std::initializer_list<std::pair<QString, QString>> Tables);
