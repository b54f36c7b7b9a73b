/*
 * Keeps two hashes that mirror each other, token to pointer and pointer to token, so either side
 * is found by one hash lookup. Registering and both ways of unregistering change the pair under
 * one hold of the mutex, so no caller sees them disagree.
 */
#include "handletable.h"

#include <QHash>
#include <mutex>

struct CHandleTable::Private
{
    mutable std::mutex mutex;
    QHash<quint32, const void *> byToken;
    QHash<const void *, quint32> byPointer;
    quint32 last = 0;
};

CHandleTable &CHandleTable::Instance()
{
    // Built on first use and never destroyed, so records released during
    // static destruction can still unregister safely.
    static CHandleTable *table = new CHandleTable;
    return *table;
}

CHandleTable::CHandleTable()
    : d(new Private)
{
}

CHandleTable::~CHandleTable()
{
    delete d;
}

quint32 CHandleTable::Register(const void *ptr)
{
    if (!ptr)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->byPointer.constFind(ptr);
    if (it != d->byPointer.constEnd())
        return it.value();
    // Counts on from the last token issued, not from the lowest free one, so a token just released
    // does not come straight back.
    quint32 token = d->last;
    // With last at 4294967295 and token 1 still registered, the increment wraps to 0, skips 0 and
    // 1, and gives 2.
    do {
        ++token;
    } while (token == 0 || d->byToken.contains(token));
    d->last = token;
    d->byToken.insert(token, ptr);
    d->byPointer.insert(ptr, token);
    return token;
}

void *CHandleTable::Lookup(quint32 token) const
{
    if (token == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(d->mutex);
    return const_cast<void *>(d->byToken.value(token, nullptr));
}

quint32 CHandleTable::TokenOf(const void *ptr) const
{
    if (!ptr)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->byPointer.value(ptr, 0);
}

bool CHandleTable::Unregister(quint32 token)
{
    if (token == 0)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->byToken.find(token);
    if (it == d->byToken.end())
        return false;
    // Must precede the erase, which invalidates the iterator the pointer is read through.
    d->byPointer.remove(it.value());
    d->byToken.erase(it);
    return true;
}

bool CHandleTable::UnregisterPointer(const void *ptr)
{
    if (!ptr)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->byPointer.find(ptr);
    if (it == d->byPointer.end())
        return false;
    d->byToken.remove(it.value());
    d->byPointer.erase(it);
    return true;
}

int CHandleTable::Count() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->byToken.size();
}

std::mutex &LentBufferMutex()
{
    // Separate from the table's mutex, so its holder can call Lookup or Unregister without
    // deadlock.
    static std::mutex lock;
    return lock;
}
