// The pool's packet descriptor. Made in batches by the pool and recycled, never deleted one by one.
#pragma once

#include "packet.h"

#include <mutex>

class CPacketManagerImp;

class CPacketImp : public CPacket
{
public:
    enum { InfoSize = 104 };

    int Write(const void *data, int count) override;
    unsigned char *GetBuffer() override { return m_buffer; }
    void SetLength(int length) override;
    int GetLength() override;
    int GetSize() override { return m_Size; }
    int GetFreeSize() override;
    unsigned char *GetInfo() override { return m_info; }
    void ClearInfo() override;
    int Release() override;
    int AddRef() override;
    int GetRefCount() override;

private:
    // The pool sets buffer, size, length and count directly when it hands out or takes back a
    // packet.
    friend class CPacketManagerImp;

    unsigned char *m_buffer = nullptr;
    // Size of the whole block, not the size asked for; 0 for a packet without a block.
    int32_t m_Size = 0;
    int32_t m_Length = 0;
    int32_t m_RefCount = 0;
    std::mutex m_lock;
    // Recycling does not clear this; old contents stay until ClearInfo.
    unsigned char m_info[InfoSize] = {};
    // Link in the pool's free list, null while the packet is in use.
    CPacketImp *m_next = nullptr;
    CPacketManagerImp *m_pool = nullptr;
};
