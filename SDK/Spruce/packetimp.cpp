/*
 * Keeps a packet's fill level and reference count under its own lock, and hands the packet back to
 * its pool when the last reference goes. After that Release the caller must not touch it, as the
 * pool may give it out again.
 */
#include "packetimp.h"

#include "packetmanagerimp.h"
#include "spruceoutput.h"

#include <algorithm>
#include <cstring>

int CPacketImp::Write(const void *data, int count)
{
    if (!data || count <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    // Cuts the copy to the free space: with 1000 of 1024 bytes used, a write of 100 copies 24. The
    // return value tells the caller.
    const int n = std::min(count, m_Size - m_Length);
    if (n <= 0)
        return 0;
    std::memcpy(m_buffer + m_Length, data, size_t(n));
    m_Length += n;
    return n;
}

void CPacketImp::SetLength(int length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_Length = length;
}

int CPacketImp::GetLength()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_Length;
}

int CPacketImp::GetFreeSize()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_Size - m_Length;
}

void CPacketImp::ClearInfo()
{
    std::memset(m_info, 0, sizeof(m_info));
}

int CPacketImp::AddRef()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ++m_RefCount;
}

int CPacketImp::GetRefCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_RefCount;
}

int CPacketImp::Release()
{
    int count;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_RefCount <= 0) {
            // Released once too often: say so and free nothing a second time.
            SprucePrint(SpruceChannel::Stdout, "m_RefCount is %d m_Length is %d m_Size is %d \r\n", m_RefCount,
                        m_Length, m_Size);
            // The count goes below zero and returns before FreePacket, so the block is not linked
            // as free twice.
            return --m_RefCount;
        }
        count = --m_RefCount;
    }
    // The pool's lock is taken only after the descriptor's is left.
    if (count == 0 && m_pool)
        m_pool->FreePacket(this);
    return count;
}
