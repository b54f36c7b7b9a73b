// Losses told for logins their owner has not taken in yet: an SDK may tell a lost connection from inside its login
// call, or between its return and the moment the adapter (or the program) has the login in its tables, and a loss
// looked up then finds nothing. Such a loss is kept here, and the owner asks for it when it takes the login in, so
// that no loss is dropped because a login was not finished.
//
// A ticket taken before the login starts tells this login's losses from ones kept for an earlier login that had the
// same number.
#ifndef EARLYLOSSES_H
#define EARLYLOSSES_H

#include <cstdint>
#include <map>
#include <mutex>

template <typename Key>
class CEarlyLosses
{
public:
    using Ticket = uint64_t;

    // Before the login starts.
    Ticket Begin()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

    // A loss of the login key. known(key), called under this object's lock, says whether the owner has the login
    // in its tables; when it has not, the loss is kept for TakeIn. True when the caller is to tell the loss now.
    template <typename Known>
    bool Told(const Key &key, Known known)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (known(key))
            return true;
        m_kept[key] = ++m_count;
        return false;
    }

    // Takes in a login begun at ticket: takeIn(lost) enters it in the owner's tables (or, told that it was lost
    // already, does what the owner does then), under this object's lock, so that no loss falls between the two.
    // Answers whether the login was lost before it was taken in.
    template <typename TakeInFn>
    bool TakeIn(const Key &key, Ticket ticket, TakeInFn takeIn)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        bool lost = false;
        auto it = m_kept.find(key);
        if (it != m_kept.end()) {
            lost = it->second > ticket;
            m_kept.erase(it);
        }
        takeIn(lost);
        return lost;
    }

    // Losses kept now (for tests).
    int KeptCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return int(m_kept.size());
    }

private:
    std::mutex m_lock;
    uint64_t m_count = 0;
    std::map<Key, uint64_t> m_kept;   // login -> when its loss was kept
};

#endif
