// A pooled packet: one block of the packet pool and the bytes used in it.
#pragma once

#include <cstdint>

class CPacket
{
public:
    virtual ~CPacket() = default;
    // Copies as many bytes as fit behind the used ones; returns how many.
    virtual int Write(const void *data, int count) = 0;
    virtual unsigned char *GetBuffer() = 0;
    virtual void SetLength(int length) = 0;
    virtual int GetLength() = 0;
    virtual int GetSize() = 0;
    virtual int GetFreeSize() = 0;
    // 104 bytes the frame writer records a piece's position in.
    virtual unsigned char *GetInfo() = 0;
    virtual void ClearInfo() = 0;
    // The last release gives block and descriptor back to the pool.
    virtual int Release() = 0;
    virtual int AddRef() = 0;
    virtual int GetRefCount() = 0;
};
