#include "logsqlite.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

namespace LogSqlite {

int WaitUnlessInterrupted(void *flag, int count)
{
    const int kStepMs = 10;
    if (static_cast<std::atomic<bool> *>(flag)->load() || count * kStepMs >= kBusyTimeoutMs)
        return 0;
    sqlite3_sleep(kStepMs);
    return 1;
}

int WaitUntilDeadline(void *arg, int)
{
    const BoundedWait *wait = static_cast<const BoundedWait *>(arg);
    if ((wait->interrupt && wait->interrupt->load()) || std::chrono::steady_clock::now() >= wait->deadline)
        return 0;
    sqlite3_sleep(5);
    return 1;
}

int InterruptWhenDue(void *arg)
{
    const BoundedWait *wait = static_cast<const BoundedWait *>(arg);
    return (wait->interrupt && wait->interrupt->load())
           || (wait->boundsRun && std::chrono::steady_clock::now() >= wait->deadline);
}

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

int SqliteCode(const QSqlQuery &query)
{
    bool ok = false;
    const int code = query.lastError().nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0;
}

} // namespace LogSqlite
