#ifndef PARKTABLE_H
#define PARKTABLE_H

#include "mdlmessage.h"
#include "sequencecounter.h"

#include <map>
#include <mutex>

// Records that continue once an answer comes (e.g. an open behind a login), each kept under a park id. Ids start at
// 1 and 0 is never given. Safe from any thread: the owner's mutex guards the table.
class CParkTable
{
public:
    explicit CParkTable(std::mutex &mutex)
        : m_mutex(mutex)
    {
    }

    int Park(const MdlMessage &record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int id = int(m_counter.Next());
        m_parked[id] = record;
        return id;
    }

    // Copies out (when out is given) and removes the record of the id: 0, or -1 when the id is unknown.
    int Take(int parkId, MdlMessage *out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_parked.find(parkId);
        if (it == m_parked.end())
            return -1;
        if (out)
            *out = it->second;
        m_parked.erase(it);
        return 0;
    }

    int Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_parked.size());
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_parked.clear();
    }

private:
    std::mutex &m_mutex;
    std::map<int, MdlMessage> m_parked;
    SequenceCounter m_counter;
};

#endif
