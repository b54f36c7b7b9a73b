/*
 * A delivery copies the callback and its user value under the lock, notes its thread id in the set
 * for that kind, calls the callback with the lock released, and then takes its id out through
 * EndDelivery. Set swaps the pair under the same lock and waits until the set holds no ids but
 * those of its own thread. Since no lock is held during a callback, the callback may itself call
 * Set or start another delivery.
 */
#include "messagecallbacks.h"

bool CMessageCallbacks::Set(int kind, void *callback, void *user)
{
    // A unique_lock is needed because the wait below must release the mutex, or EndDelivery could
    // never remove its id.
    std::unique_lock<std::mutex> lock(m_lock);
    std::multiset<std::thread::id> *callers;
    if (kind == KOVO_MSG_ALARM) {
        m_alarm = reinterpret_cast<AlarmMsgCallback>(callback);
        m_alarmUser = user;
        callers = &m_alarmCallers;
    } else if (kind == KOVO_MSG_DISCONNECT) {
        m_disconnect = reinterpret_cast<DisconnectCallback>(callback);
        m_disconnectUser = user;
        callers = &m_disconnectCallers;
    } else {
        return false;
    }
    const std::thread::id self = std::this_thread::get_id();
    // With ids {A, A, B} and a Set on thread A, the count is 2 and the size 3, so it waits. When B
    // ends, both are 2 and it returns. An empty set passes at once.
    m_idle.wait(lock, [&] { return callers->count(self) == callers->size(); });
    return true;
}

bool CMessageCallbacks::HasAlarmCallback() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_alarm != nullptr;
}

void CMessageCallbacks::EndDelivery(std::multiset<std::thread::id> &callers)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Erasing through the iterator removes one entry. Erasing by value would drop every entry
        // of this thread and hide an outer delivery that is still running. The id was inserted by
        // this same thread, so it is found.
        callers.erase(callers.find(std::this_thread::get_id()));
    }
    // All waiters are woken, since each Set tests the set against its own thread id.
    m_idle.notify_all();
}

bool CMessageCallbacks::DeliverAlarm(int login, int type, unsigned char *flags, int length)
{
    AlarmMsgCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        callback = m_alarm;
        user = m_alarmUser;
        if (!callback)
            return false;
        // The id goes in under the same lock that copied the callback. With a gap between the two,
        // Set could see an empty set and return while the old callback was about to run.
        m_alarmCallers.insert(std::this_thread::get_id());
    }
    callback(login, type, flags, length, user);
    EndDelivery(m_alarmCallers);
    return true;
}

bool CMessageCallbacks::DeliverDisconnect(int login, int value1, int value2)
{
    DisconnectCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        callback = m_disconnect;
        user = m_disconnectUser;
        if (!callback)
            return false;
        // Disconnect deliveries have their own set, so a Set for the alarm kind does not wait for
        // them.
        m_disconnectCallers.insert(std::this_thread::get_id());
    }
    callback(login, value1, value2, user);
    EndDelivery(m_disconnectCallers);
    return true;
}
