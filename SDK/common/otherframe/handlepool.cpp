/*
 * Handing out a number and tying it to an SDK handle are two separate steps. AllocHandle only
 * marks a slot, RegisterHandle fills both maps, UnregisterHandle empties them and FreeHandle gives
 * the slot back. A handle should be unregistered before it is freed, or another thread could get
 * the same number and lose its fresh registration. The slots and the two maps each have their own
 * mutex, and no method holds two at once, so there is no lock order to keep.
 */
#include "handlepool.h"

#include "debugout.h"

// Slot i stands for handle base + i and starts at 0, which means free. With base 1000 the pool
// covers 1000 to 1999.
CHandlePool::CHandlePool(int base)
    : m_base(base), m_used(POOL_SIZE, 0)
{
}

int CHandlePool::AllocHandle()
{
    {
        // Search and marking share one lock, otherwise two threads could pick the same slot. With
        // base 2000 and slots 0 and 1 taken, the result is 2002.
        std::lock_guard<std::mutex> lock(m_poolLock);
        for (int i = 0; i < POOL_SIZE; ++i) {
            if (!m_used[i]) {
                m_used[i] = 1;
                return m_base + i;
            }
        }
    }
    OutputDebugText("freeport error-------------\n");
    return 0;
}

void CHandlePool::FreeHandle(int handle)
{
    // The 0 of a failed AllocHandle gives slot -1000 with base 1000, so the range check drops it.
    const int slot = handle - m_base;
    if (slot < 0 || slot >= POOL_SIZE)
        return;
    std::lock_guard<std::mutex> lock(m_poolLock);
    m_used[slot] = 0;
}

void CHandlePool::RegisterHandle(int sdkHandle, int handle, Kind kind)
{
    {
        std::lock_guard<std::mutex> lock(m_sdkToAdapterLock);
        m_sdkToAdapter[std::make_pair(int(kind), sdkHandle)] = handle;
    }
    // The first lock is already released here, so for a moment the handle can be found by its SDK
    // number but not yet by its own.
    std::lock_guard<std::mutex> lock(m_adapterToSdkLock);
    m_adapterToSdk[handle] = std::make_pair(int(kind), sdkHandle);
}

void CHandlePool::UnregisterHandle(int handle)
{
    std::pair<int, int> key(-1, -1);
    {
        std::lock_guard<std::mutex> lock(m_adapterToSdkLock);
        auto it = m_adapterToSdk.find(handle);
        if (it == m_adapterToSdk.end())
            return;
        // The key is copied before the erase, which makes the iterator invalid, and is needed to
        // find the entry in the other map.
        key = it->second;
        m_adapterToSdk.erase(it);
    }
    std::lock_guard<std::mutex> lock(m_sdkToAdapterLock);
    // If 1000 and then 1001 were registered for SDK login 5, this entry holds 1001, and
    // unregistering 1000 must leave it alone.
    auto it = m_sdkToAdapter.find(key);
    // A later open may have taken the same SDK number; its entry stays.
    if (it != m_sdkToAdapter.end() && it->second == handle)
        m_sdkToAdapter.erase(it);
}

int CHandlePool::ToSdkHandle(int handle, Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_adapterToSdkLock);
    auto it = m_adapterToSdk.find(handle);
    if (it == m_adapterToSdk.end() || it->second.first != kind)
        return -1;
    return it->second.second;
}

int CHandlePool::ToAdapterHandle(int sdkHandle, Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_sdkToAdapterLock);
    auto it = m_sdkToAdapter.find(std::make_pair(int(kind), sdkHandle));
    return it == m_sdkToAdapter.end() ? -1 : it->second;
}

int CHandlePool::UsedCount() const
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    int n = 0;
    // Flags are 0 or 1, so their sum is the number of slots taken.
    for (unsigned char u : m_used)
        n += u;
    return n;
}
