/*
 * Loads the MySQL client library at run time and hands out its functions as one table for the
 * whole process. LoadLibrary fills the table under a mutex and then sets apiLoaded; the other
 * functions test only that flag, without the lock, so a load must have finished before the first
 * database call. Neither the table nor the library is released afterwards, so the function
 * pointers stay valid.
 */
#include "sql/mysql_client.h"

#include "support/exception.h"

#include <QDir>

#include <atomic>
#include <mutex>

namespace {

std::mutex loadMutex;
TMySqlApi api;
std::atomic<bool> apiLoaded{false};
QLibrary* library = nullptr; // kept loaded until the process ends

} // namespace

void TMySQLLibraryLoader::LoadLibrary() {
    std::lock_guard lock(loadMutex);
    if (!apiLoaded.load()) {
        const QString shown = QDir::toNativeSeparators(LibraryName);
        auto* lib = new QLibrary(LibraryName);
        // Resolve every symbol at once, so a foreign file fails here and not at first use.
        lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!lib->load()) {
            const QString error = lib->errorString();
            delete lib;
            throw Exception(QStringLiteral("无法加载 MySQL 客户端库 %1：%2").arg(shown, error));
        }
        // Filled locally and copied to api only after the names have resolved and the
        // initialisation has succeeded, so a failed load leaves the shared state as it was and can
        // be tried again.
        TMySqlApi table;
#define ZUDAZU_MYSQL_RESOLVE(name)                                                                           \
    table.name = reinterpret_cast<decltype(table.name)>(lib->resolve(#name));                                \
    if (!table.name) {                                                                                       \
        lib->unload();                                                                                       \
        delete lib;                                                                                          \
        throw Exception(QStringLiteral("MySQL 客户端库 %1 缺少函数 %2").arg(shown, QStringLiteral(#name)));  \
    }
        ZUDAZU_MYSQL_FUNCTIONS(ZUDAZU_MYSQL_RESOLVE)
#undef ZUDAZU_MYSQL_RESOLVE
        if (table.mysql_server_init(0, nullptr, nullptr) != 0) {
            lib->unload();
            delete lib;
            throw Exception(QStringLiteral("MySQL 客户端库 %1 初始化失败").arg(shown));
        }
        api = table;
        library = lib;
        // Set last: a thread that reads true without the lock also sees the finished table.
        apiLoaded.store(true);
    }
    FEnabled = true;
}

const TMySqlApi& MySqlApi() {
    if (!apiLoaded.load())
        throw Exception(QStringLiteral("MySQL 客户端库尚未加载"));
    return api;
}

bool MySqlApiLoaded() {
    return apiLoaded.load();
}

void MySqlThreadInit() {
    if (apiLoaded.load())
        api.mysql_thread_init();
}

void MySqlThreadEnd() {
    if (apiLoaded.load())
        api.mysql_thread_end();
}
