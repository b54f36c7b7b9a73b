#ifndef HOOKSLOT_H
#define HOOKSLOT_H

#include <mutex>
#include <utility>

// A replaceable function (a test's stand-in for a clock, a poster or a recorder) that one thread sets and any
// thread calls: the caller takes a copy under the lock and calls it outside, so a call never holds the lock.
template <class Fn>
class HookSlot
{
public:
    void Set(Fn fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fn = std::move(fn);
    }
    Fn Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fn;
    }

private:
    mutable std::mutex m_mutex;
    Fn m_fn;
};

#endif
