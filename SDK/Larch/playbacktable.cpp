/*
 * Tracks which threads are using each playback context, so that a stop can wait them out. A Use
 * copies the context and enters its thread id in the slot, and its destructor takes the id out and
 * wakes the waiters. Remove unlinks the slot first, so no new Use can find it, then waits for the
 * rest. One mutex guards both containers and the slots' contents.
 */
#include "playbacktable.h"

#include <algorithm>

CPlaybackTable::Use::Use(CPlaybackTable &table, int sdkHandle) : m_table(table)
{
    std::lock_guard<std::mutex> lock(table.m_lock);
    auto it = table.m_slots.find(sdkHandle);
    if (it == table.m_slots.end())
        return;
    m_slot = it->second;
    // Copied under the lock, so context() can be read without it; a later SetSpeed does not show
    // in this copy.
    m_context = m_slot->context;
    m_slot->callers.insert(std::this_thread::get_id());
}

CPlaybackTable::Use::~Use()
{
    if (!m_slot)
        return;
    {
        std::lock_guard<std::mutex> lock(m_table.m_lock);
        // Erasing by iterator drops one entry; erasing by value would also drop those of nested
        // uses on this thread.
        m_slot->callers.erase(m_slot->callers.find(std::this_thread::get_id()));
    }
    m_table.m_idle.notify_all();
}

void CPlaybackTable::Add(int sdkHandle, const PlaybackContext &context)
{
    auto slot = std::make_shared<Slot>();
    slot->context = context;
    std::lock_guard<std::mutex> lock(m_lock);
    std::shared_ptr<Slot> &entry = m_slots[sdkHandle];
    // The older slot stays reachable by its adapter handle, so its own Remove still finds it and
    // waits for its uses.
    if (entry)
        m_replaced.push_back(entry);
    entry = slot;
}

bool CPlaybackTable::Find(int sdkHandle, int handle, PlaybackContext *copy) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_slots.find(sdkHandle);
    if (it == m_slots.end() || it->second->context.handle != handle)
        return false;
    *copy = it->second->context;
    return true;
}

bool CPlaybackTable::SetSpeed(int sdkHandle, int handle, int speed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_slots.find(sdkHandle);
    if (it == m_slots.end() || it->second->context.handle != handle)
        return false;
    it->second->context.speed = speed;
    return true;
}

void CPlaybackTable::EndPoll(int sdkHandle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_slots.find(sdkHandle);
    if (it != m_slots.end())
        it->second->context.polled = false;
}

bool CPlaybackTable::Remove(int sdkHandle, int handle)
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::shared_ptr<Slot> slot;
    auto it = m_slots.find(sdkHandle);
    if (it != m_slots.end() && it->second->context.handle == handle) {
        slot = it->second;
        m_slots.erase(it);
    } else {
        auto old = std::find_if(m_replaced.begin(), m_replaced.end(),
                                [handle](const std::shared_ptr<Slot> &s) { return s->context.handle == handle; });
        if (old == m_replaced.end())
            return false;
        slot = *old;
        m_replaced.erase(old);
    }
    const std::thread::id self = std::this_thread::get_id();
    // Waits until the remaining entries are all this thread's own. With callers A, A, B and Remove
    // on A, 2 of 3 match and it waits; once B leaves, 2 of 2 match. The wait releases m_lock,
    // which the destructor of Use needs.
    m_idle.wait(lock, [&] { return slot->callers.count(self) == slot->callers.size(); });
    return true;
}

std::vector<int> CPlaybackTable::Polled() const
{
    std::vector<int> handles;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &entry : m_slots)
        if (entry.second->context.download && entry.second->context.polled)
            handles.push_back(entry.first);
    return handles;
}

int CPlaybackTable::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_slots.size());
}
