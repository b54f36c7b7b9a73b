/*
 * Hands out memory blocks in power-of-two sizes and joins them again when they come back. Each
 * level k has a circular list of free blocks of 2^k KiB, linked by index, so no bookkeeping lies
 * in the arena itself. AllocPacket takes a descriptor and a block, splitting a larger one if
 * needed; FreePacket merges the block with its free neighbours and recycles the descriptor. Both
 * hold m_lock for the whole operation, and the private helpers rely on that because they take no
 * lock themselves.
 */
#include "packetmanagerimp.h"

#include "packetimp.h"
#include "spruceoutput.h"

#include <cinttypes>
#include <new>

int g_poolSizeKB = 4096;
unsigned char *g_poolArena = nullptr;

namespace {

constexpr int DescriptorBatch = 1024;

// Gives every index a buddy entry: 7 blocks need 8 entries, as block 6 looks at entry 7.
int RoundUpEven(int n)
{
    return (n + 1) & ~1;
}

}  // namespace

CPacketManagerImp *CPacketManagerImp::Instance()
{
    static CPacketManagerImp *const pool = [] {
        CPacketManagerImp *p = new (std::nothrow) CPacketManagerImp(g_poolSizeKB, g_poolArena);
        if (p && !p->isValid()) {
            delete p;
            p = nullptr;
        }
        return p;
    }();
    return pool;
}

CPacketManagerImp::CPacketManagerImp(int sizeKB, unsigned char *arena)
{
    // Leaves a pool with no blocks and no levels, which can serve only requests of size 0.
    if (sizeKB < 2)
        return;
    m_arena = arena;
    if (!m_arena) {
        m_arena = new (std::nothrow) unsigned char[size_t(sizeKB) * BlockSize];
        m_ownArena = true;
        if (!m_arena)
            return;
    }
    // The usable area starts at the first block boundary strictly above the arena's start, so it holds one
    // block fewer than the arena's size.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(m_arena) / BlockSize + 1) * BlockSize;
    m_usable = m_arena + (start - reinterpret_cast<uintptr_t>(m_arena));
    m_blockCount = sizeKB - 1;

    int entries = RoundUpEven(m_blockCount);
    for (int k = 0; (int64_t(1) << k) <= m_blockCount; ++k) {
        Level level;
        level.entries.resize(size_t(entries));
        m_levels.push_back(std::move(level));
        entries = RoundUpEven(entries / 2);
    }
    // Each set bit of the block count becomes one free block, the largest first in memory. With 7
    // blocks, level 2 gets index 0 (blocks 0 to 3), level 1 index 2 (blocks 4 and 5) and level 0
    // index 6.
    for (int k = 0; k < levelCount(); ++k)
        if (m_blockCount & (1 << k))
            Link(k, (m_blockCount >> k) - 1);
    AddBatch(m_blockCount / 16, false);
}

CPacketManagerImp::~CPacketManagerImp()
{
    // An arena passed in stays the caller's.
    if (m_ownArena)
        delete[] m_arena;
}

// Puts the entry in front of the list, so the block freed last is used first. The head's prev is
// the tail, which avoids a walk.
void CPacketManagerImp::Link(int level, int index)
{
    Level &l = m_levels[size_t(level)];
    Entry &e = l.entries[size_t(index)];
    if (l.head < 0) {
        e.prev = e.next = index;
    } else {
        Entry &head = l.entries[size_t(l.head)];
        const int tail = head.prev;
        e.next = l.head;
        e.prev = tail;
        l.entries[size_t(tail)].next = index;
        head.prev = index;
    }
    e.free = true;
    l.head = index;
}

// The entry must be linked. One that points to itself is the last, and the list becomes empty.
void CPacketManagerImp::Unlink(int level, int index)
{
    Level &l = m_levels[size_t(level)];
    Entry &e = l.entries[size_t(index)];
    if (e.next == index) {
        l.head = -1;
    } else {
        l.entries[size_t(e.prev)].next = e.next;
        l.entries[size_t(e.next)].prev = e.prev;
        if (l.head == index)
            l.head = e.next;
    }
    e.prev = e.next = -1;
    e.free = false;
}

bool CPacketManagerImp::AddBatch(int count, bool announce)
{
    if (count <= 0)
        return false;
    std::unique_ptr<CPacketImp[]> batch(new (std::nothrow) CPacketImp[size_t(count)]);
    if (!batch)
        return false;
    if (announce)
        SprucePrint(SpruceChannel::Stderr, "==>CPacketManagerImp: allocate buffer:0x%0*" PRIXPTR " size:%d\n",
                    int(2 * sizeof(void *)), reinterpret_cast<uintptr_t>(batch.get()),
                    int(size_t(count) * sizeof(CPacketImp)));
    // Runs backwards because PutDescriptor pushes at the front; the batch is then handed out from
    // index 0 up.
    for (int i = count - 1; i >= 0; --i) {
        batch[size_t(i)].m_pool = this;
        PutDescriptor(&batch[size_t(i)]);
    }
    // The pool owns the batch until it is destroyed, so packets must not outlive it.
    m_batches.push_back(std::move(batch));
    m_batchSizes.push_back(count);
    return true;
}

void CPacketManagerImp::PutDescriptor(CPacketImp *packet)
{
    packet->m_next = m_freeDescriptors;
    m_freeDescriptors = packet;
}

CPacketImp *CPacketManagerImp::TakeDescriptor()
{
    if (!m_freeDescriptors && !AddBatch(DescriptorBatch, true))
        return nullptr;
    CPacketImp *packet = m_freeDescriptors;
    m_freeDescriptors = packet->m_next;
    packet->m_next = nullptr;
    return packet;
}

CPacket *CPacketManagerImp::AllocPacket(unsigned size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    CPacketImp *packet = TakeDescriptor();
    if (!packet)
        return nullptr;
    packet->m_RefCount = 1;
    packet->m_Length = 0;
    packet->m_Size = 0;
    packet->m_buffer = nullptr;
    if (size == 0)
        return packet;

    // Computed in 64 bits so that rounding up cannot overflow. A size of 3000 needs 3 blocks,
    // which gives order 2 and a block of 4096 bytes.
    const uint64_t blocks = (uint64_t(size) + BlockSize - 1) / BlockSize;
    int order = 0;
    while ((uint64_t(1) << order) < blocks)
        ++order;
    // Looks for the smallest free block that fits, to keep large ones whole.
    int level = order;
    while (level < levelCount() && m_levels[size_t(level)].head < 0)
        ++level;
    if (level >= levelCount()) {
        // The descriptor was taken first and must go back when no block is found.
        PutDescriptor(packet);
        return nullptr;
    }
    int index = m_levels[size_t(level)].head;
    Unlink(level, index);
    packet->m_Size = (1 << order) * BlockSize;
    packet->m_buffer = m_usable + size_t(index) * (size_t(1) << level) * BlockSize;
    // Split down, keeping the lower half each time.
    for (int j = level - 1; j >= order; --j) {
        // The lower half starts at the same address, so m_buffer stays right. Taking 1 block from
        // level 2, index 0, frees index 1 on level 1 and index 1 on level 0.
        index *= 2;
        Link(j, index + 1);
    }
    return packet;
}

void CPacketManagerImp::FreePacket(CPacketImp *packet)
{
    if (!packet)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (packet->m_Size > 0 && packet->m_buffer) {
        const int blocks = packet->m_Size / BlockSize;
        int level = 0;
        while ((1 << level) < blocks)
            ++level;
        const int first = int((packet->m_buffer - m_usable) / BlockSize);
        // Blocks are aligned to their own size, so the division is exact: blocks 4 and 5 are index
        // 2 on level 1.
        int index = first / blocks;
        const int top = levelCount() - 1;
        while (level < top) {
            const int buddy = (index & 1) ? index - 1 : index + 1;
            // Entries past the end of the arena are never linked, so their free flag stays false
            // and merging stops there.
            if (!m_levels[size_t(level)].entries[size_t(buddy)].free)
                break;
            Unlink(level, buddy);
            // The merged pair is one entry a level up: 6 and 7 become 3.
            index /= 2;
            ++level;
        }
        Link(level, index);
    }
    packet->m_buffer = nullptr;
    packet->m_Size = 0;
    packet->m_Length = 0;
    PutDescriptor(packet);
}

std::vector<int> CPacketManagerImp::freeList(int level) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<int> out;
    if (level < 0 || level >= levelCount())
        return out;
    const Level &l = m_levels[size_t(level)];
    for (int i = l.head; i >= 0;) {
        out.push_back(i);
        i = l.entries[size_t(i)].next;
        // The list is circular, so the walk ends on returning to the head.
        if (i == l.head)
            break;
    }
    return out;
}

std::vector<int> CPacketManagerImp::descriptorBatches() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_batchSizes;
}

int CPacketManagerImp::freeDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const CPacketImp *p = m_freeDescriptors; p; p = p->m_next)
        ++n;
    return n;
}
