#pragma once
// The MySQL C API, loaded at run time from a client-library file. Every database call of the
// program goes through the function table here; the header only supplies the types.

#include <mysql.h>

#include <QLibrary>
#include <QString>

struct TMySqlApi {
#define ZUDAZU_MYSQL_FUNCTIONS(X)                                                                            \
    X(mysql_server_init)                                                                                     \
    X(mysql_server_end)                                                                                      \
    X(mysql_thread_init)                                                                                     \
    X(mysql_thread_end)                                                                                      \
    X(mysql_init)                                                                                            \
    X(mysql_options)                                                                                         \
    X(mysql_real_connect)                                                                                    \
    X(mysql_close)                                                                                           \
    X(mysql_error)                                                                                           \
    X(mysql_errno)                                                                                           \
    X(mysql_real_query)                                                                                      \
    X(mysql_store_result)                                                                                    \
    X(mysql_free_result)                                                                                     \
    X(mysql_num_fields)                                                                                      \
    X(mysql_fetch_fields)                                                                                    \
    X(mysql_commit)                                                                                          \
    X(mysql_rollback)                                                                                        \
    X(mysql_stmt_init)                                                                                       \
    X(mysql_stmt_prepare)                                                                                    \
    X(mysql_stmt_param_count)                                                                                \
    X(mysql_stmt_bind_param)                                                                                 \
    X(mysql_stmt_execute)                                                                                    \
    X(mysql_stmt_result_metadata)                                                                            \
    X(mysql_stmt_bind_result)                                                                                \
    X(mysql_stmt_store_result)                                                                               \
    X(mysql_stmt_fetch)                                                                                      \
    X(mysql_stmt_fetch_column)                                                                               \
    X(mysql_stmt_affected_rows)                                                                              \
    X(mysql_stmt_error)                                                                                      \
    X(mysql_stmt_errno)                                                                                      \
    X(mysql_stmt_close)                                                                                      \
    X(mysql_get_client_info)                                                                                 \
    X(mariadb_cancel)

#define ZUDAZU_MYSQL_MEMBER(name) decltype(&::name) name = nullptr;
    ZUDAZU_MYSQL_FUNCTIONS(ZUDAZU_MYSQL_MEMBER)
#undef ZUDAZU_MYSQL_MEMBER
};

// Loads a client-library file and resolves the function table. One loaded library serves the
// whole process; loading it again is a no-op.
class TMySQLLibraryLoader {
public:
    QString LibraryName;
    bool Enabled() const { return FEnabled; }
    // Loads LibraryName and resolves every function; raises Exception naming the file, or the
    // function that is missing. Then initialises the client library once for the process.
    void LoadLibrary();

private:
    bool FEnabled = false;
};

// The loaded function table; raises Exception when no library has been loaded yet.
const TMySqlApi& MySqlApi();
bool MySqlApiLoaded();

// Per-thread set-up and clean-up of the client library for threads other than the main one
// that use a connection (no-ops while no library is loaded).
void MySqlThreadInit();
void MySqlThreadEnd();
