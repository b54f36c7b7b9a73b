// The packet pool: a buddy allocator of 1 KiB blocks over one arena, and the recycled packet descriptors.
// One pool serves every stream of the process (Instance()); tests may make pools of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPacket;
class CPacketImp;

// Read once, when the process-wide pool is created. Nothing in the adapter sets them.
extern int g_poolSizeKB;
extern unsigned char *g_poolArena;

class CPacketManagerImp
{
public:
    enum { BlockSize = 1024 };

    // The process-wide pool, made on first use by exactly one caller; null when it cannot be made.
    static CPacketManagerImp *Instance();

    // A pool over `arena` (not owned), or over an arena of its own when `arena` is null.
    CPacketManagerImp(int sizeKB, unsigned char *arena);
    ~CPacketManagerImp();
    CPacketManagerImp(const CPacketManagerImp &) = delete;
    CPacketManagerImp &operator=(const CPacketManagerImp &) = delete;

    bool isValid() const { return m_usable != nullptr || m_blockCount == 0; }

    // A packet with room for `size` bytes (a whole power-of-two block), reference count 1; a packet without a
    // block for size 0; null when no block or descriptor is left or the size is beyond the largest block.
    CPacket *AllocPacket(unsigned size);
    // Gives block and descriptor back; only CPacket::Release calls it.
    void FreePacket(CPacketImp *packet);

    // What tests look at.
    int blockCount() const { return m_blockCount; }
    int levelCount() const { return int(m_levels.size()); }
    const unsigned char *usableStart() const { return m_usable; }
    std::vector<int> freeList(int level) const;  // entry indexes from the head on
    std::vector<int> descriptorBatches() const;  // descriptors per batch, in the order made
    int freeDescriptors() const;

private:
    struct Entry
    {
        int prev = -1;
        int next = -1;
        bool free = false;
    };
    struct Level
    {
        std::vector<Entry> entries;
        int head = -1;
    };

    CPacketImp *TakeDescriptor();
    void PutDescriptor(CPacketImp *packet);
    bool AddBatch(int count, bool announce);
    void Link(int level, int index);
    void Unlink(int level, int index);

    mutable std::mutex m_lock;
    unsigned char *m_arena = nullptr;
    bool m_ownArena = false;
    unsigned char *m_usable = nullptr;
    int m_blockCount = 0;
    std::vector<Level> m_levels;
    std::vector<std::unique_ptr<CPacketImp[]>> m_batches;
    std::vector<int> m_batchSizes;
    CPacketImp *m_freeDescriptors = nullptr;
};
