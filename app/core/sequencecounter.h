#ifndef SEQUENCECOUNTER_H
#define SEQUENCECOUNTER_H

#include <QtGlobal>
#include <atomic>

// A 32-bit id counter shared by several threads: Next() advances it
// atomically and returns the new value, so the first id is 1 and ids are
// unique across threads. 0 is never handed out (it marks "no id" in command
// records); after 2^32 ids the counter wraps past it.
class SequenceCounter
{
public:
    SequenceCounter() = default;
    SequenceCounter(const SequenceCounter &) = delete;
    SequenceCounter &operator=(const SequenceCounter &) = delete;

    quint32 Next()
    {
        quint32 id = ++m_value;
        while (id == 0)
            id = ++m_value;
        return id;
    }
    // The last id given, 0 before the first.
    quint32 Last() const { return m_value.load(); }

private:
    std::atomic<quint32> m_value{0};
};

#endif
