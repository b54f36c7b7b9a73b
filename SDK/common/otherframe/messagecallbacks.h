#ifndef MESSAGECALLBACKS_H
#define MESSAGECALLBACKS_H

// The alarm (kind 0) and disconnect (kind 3) callbacks of Kovo_SetMessageCallback
// with their user values. Deliveries run on SDK threads; once Set() has
// replaced or cleared a callback and returned, the old one is not called
// again, so the caller may free its user value (a Set() made from inside that
// callback cannot wait for itself and returns at once).

#include "kovointerface.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

class CMessageCallbacks
{
public:
    // Other kinds are ignored; answers whether the kind was one of the two.
    bool Set(int kind, void *callback, void *user);
    bool HasAlarmCallback() const;

    // False when no callback is set (nothing is then called).
    bool DeliverAlarm(int login, int type, unsigned char *flags, int length);
    bool DeliverDisconnect(int login, int value1, int value2);

private:
    void EndDelivery(std::multiset<std::thread::id> &callers);

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    AlarmMsgCallback m_alarm = nullptr;
    void *m_alarmUser = nullptr;
    DisconnectCallback m_disconnect = nullptr;
    void *m_disconnectUser = nullptr;
    std::multiset<std::thread::id> m_alarmCallers;
    std::multiset<std::thread::id> m_disconnectCallers;
};

#endif
