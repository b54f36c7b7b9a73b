// The packet pool: block sizes and places, the free lists, descriptor batches, double releases and threads.
#include "outputcapture.h"
#include "packet.h"
#include "packetmanager.h"
#include "packetimp.h"
#include "packetmanagerimp.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using FreeLists = std::vector<std::vector<int>>;

// A snapshot of the free lists of all levels, lowest first, so a whole pool state can be compared
// at once.
FreeLists ListsOf(const CPacketManagerImp &pool)
{
    FreeLists lists;
    for (int k = 0; k < pool.levelCount(); ++k)
        lists.push_back(pool.freeList(k));
    return lists;
}

// The free lists of an untouched pool of 4095 blocks. As 4095 is 2048 + 1024 + ... + 1, each of
// the 12 levels holds one free entry. Entries count in units of their level's size: level 10 has
// (4095 >> 10) - 1 = 2, which is blocks 2048 to 3071, and level 0 has 4094, the last block.
FreeLists DefaultLayout()
{
    FreeLists lists;
    for (int k = 0; k < 12; ++k)
        lists.push_back({(4095 >> k) - 1});
    return lists;
}

int FirstBlock(const CPacketManagerImp &pool, CPacket *p)
{
    // Index of the packet's first 1 KiB block, whatever its level; it needs a packet that has a
    // buffer.
    return int((p->GetBuffer() - pool.usableStart()) / 1024);
}

// Lets every thread start its work at the same moment.
class StartLine
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate lets a thread that arrives after open() go straight through, and sends
        // spurious wakeups back to waiting.
        m_cv.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. The first one uses the
// process-wide pool; the others build a pool of their own, so their block and descriptor counts do
// not depend on what ran before.
class TestPacketPool : public QObject
{
    Q_OBJECT

private slots:
    // First, so that the process-wide pool is first used by these threads.
    void threadsAllocateAndReleaseFromFirstUse();
    void initialLayout();
    void allocationSizes_data();
    void allocationSizes();
    void firstSmallBlockLeavesOtherLevels();
    void freeingEverythingRestoresLayout();
    void exhaustedArena();
    void descriptorBatches();
    void secondReleaseFreesNothing();
    void writeAndCounts();
    void outsideArena();
};

void TestPacketPool::threadsAllocateAndReleaseFromFirstUse()
{
    const int threads = 6;
    StartLine start;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed, and the main thread reads them after the joins.
    std::vector<CPacketManagerImp *> pools(threads, nullptr);
    std::vector<CPacketManager *> managers(threads, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.wait();
            // All threads ask for the instances right after the start line, so their first
            // creation is contended.
            managers[size_t(t)] = CPacketManager::Instance();
            CPacketManagerImp *pool = CPacketManagerImp::Instance();
            pools[size_t(t)] = pool;
            // A fixed seed per thread gives each one a repeatable sequence of draws; only the
            // interleaving varies between runs.
            std::mt19937 random(unsigned(t + 1));
            std::vector<CPacket *> held;
            for (int i = 0; i < 3000; ++i) {
                // Two draws in three allocate until 40 packets are held; from then on each round
                // releases one.
                if (held.size() < 40 && random() % 3) {
                    const unsigned size = 1 + random() % (64 * 1024);
                    CPacket *p = pool->AllocPacket(size);
                    if (!p)
                        continue;  // the arena may be full for a moment
                    const unsigned char mark = uint8_t(t);
                    std::vector<unsigned char> bytes(size, mark);
                    // The block may be larger than asked for, never smaller, so a write of the
                    // requested size must fit completely.
                    if (p->Write(bytes.data(), int(size)) != int(size) || p->GetSize() < int(size))
                        ++failures;
                    held.push_back(p);
                } else if (!held.empty()) {
                    const size_t at = random() % held.size();
                    CPacket *p = held[at];
                    // Another thread writing into the same block would show here.
                    const unsigned char *b = p->GetBuffer();
                    // Looking at every 97th byte keeps the check cheap while still touching each 1
                    // KiB block of the packet several times.
                    for (int j = 0; j < p->GetLength(); j += 97)
                        if (b[j] != uint8_t(t))
                            ++failures;
                    // The extra reference has to be dropped first; only the second Release may
                    // reach 0 and give the block back.
                    p->AddRef();
                    p->Release();
                    if (p->Release() != 0)
                        ++failures;
                    held.erase(held.begin() + long(at));
                }
            }
            for (CPacket *p : held)
                p->Release();
        });
    }
    start.open();
    for (std::thread &w : workers)
        w.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY(pools.front() != nullptr);
    for (int t = 1; t < threads; ++t) {
        QCOMPARE(pools[size_t(t)], pools.front());
        QCOMPARE(managers[size_t(t)], managers.front());
    }
    // With every packet released, all split blocks must have merged again, in whatever order the
    // threads gave them back.
    QCOMPARE(ListsOf(*pools.front()), DefaultLayout());
}

void TestPacketPool::initialLayout()
{
    // An arena of 4096 KiB yields 4095 usable blocks; one is given up so that the first can start
    // on a 1 KiB boundary.
    CPacketManagerImp pool(4096, nullptr);
    QCOMPARE(pool.blockCount(), 4095);
    QCOMPARE(pool.levelCount(), 12);
    QCOMPARE(ListsOf(pool), DefaultLayout());
    QCOMPARE(reinterpret_cast<uintptr_t>(pool.usableStart()) % 1024, uintptr_t(0));

    CPacketManagerImp small(12, nullptr);  // 11 blocks: 8 + 2 + 1
    QCOMPARE(small.levelCount(), 4);
    // Blocks 0-7 form the level 3 entry, 8-9 are entry 4 of level 1 (8 / 2) and 10 stands alone.
    // Level 2 stays empty because 11 has no 4 in its binary form.
    QCOMPARE(ListsOf(small), (FreeLists{{10}, {4}, {}, {0}}));
    QVERIFY(small.descriptorBatches().empty());  // 11 / 16 descriptors: the first one comes with a batch of 1024
}

void TestPacketPool::allocationSizes_data()
{
    QTest::addColumn<uint>("request");
    // A size of -1 means the request is refused. A size of 0 with first block -1 means a packet
    // without a buffer.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("firstBlock");
    QTest::newRow("1 byte") << 1u << 1024 << 4094;
    QTest::newRow("1024 bytes") << 1024u << 1024 << 4094;
    // One byte over a block doubles the size to 2 KiB, served by level 1's only entry: 2046 * 2 =
    // block 4092.
    QTest::newRow("1025 bytes") << 1025u << 2048 << 4092;
    QTest::newRow("3 KiB") << 3u * 1024 << 4096 << 4088;
    // Rounded up to 1 MiB, level 10, whose entry 2 starts at block 2 * 1024 = 2048.
    QTest::newRow("512 KiB + 16") << 512u * 1024 + 16 << 1024 * 1024 << 2048;
    QTest::newRow("2 MiB") << 2u * 1024 * 1024 << 2 * 1024 * 1024 << 0;
    QTest::newRow("2 MiB + 1") << 2u * 1024 * 1024 + 1 << -1 << -1;
    // Adding 1023 to round this up would wrap to 1022 in 32 bits and look like a one-block
    // request.
    QTest::newRow("4 GiB - 1") << 0xFFFFFFFFu << -1 << -1;
    QTest::newRow("0 bytes: no block") << 0u << 0 << -1;
}

void TestPacketPool::allocationSizes()
{
    QFETCH(uint, request);
    QFETCH(int, size);
    QFETCH(int, firstBlock);
    CPacketManagerImp pool(4096, nullptr);
    const int freeDescriptors = pool.freeDescriptors();
    CPacket *p = pool.AllocPacket(request);
    if (size < 0) {
        QVERIFY(!p);
        // A refused request must not cost a descriptor or leave a larger block split.
        QCOMPARE(pool.freeDescriptors(), freeDescriptors);
        QCOMPARE(ListsOf(pool), DefaultLayout());
        return;
    }
    QVERIFY(p);
    QCOMPARE(p->GetSize(), size);
    QCOMPARE(p->GetLength(), 0);
    // The caller holds the only reference, so a single Release returns both block and descriptor.
    QCOMPARE(p->GetRefCount(), 1);
    if (firstBlock < 0)
        QVERIFY(!p->GetBuffer());
    else
        QCOMPARE(FirstBlock(pool, p), firstBlock);
    QCOMPARE(p->Release(), 0);
    QCOMPARE(ListsOf(pool), DefaultLayout());
    QCOMPARE(pool.freeDescriptors(), freeDescriptors);
}

void TestPacketPool::firstSmallBlockLeavesOtherLevels()
{
    CPacketManagerImp pool(4096, nullptr);
    CPacket *p = pool.AllocPacket(1);
    FreeLists expected = DefaultLayout();
    // Level 0 has a free block of its own, so nothing is split for this request.
    expected[0].clear();
    QCOMPARE(ListsOf(pool), expected);
    CPacket *big = pool.AllocPacket(2 * 1024 * 1024);
    expected[11].clear();
    QCOMPARE(ListsOf(pool), expected);
    // Split down from 2 KiB (blocks 4092-4093): the upper half goes free.
    CPacket *one = pool.AllocPacket(1);
    QCOMPARE(FirstBlock(pool, one), 4092);
    expected[1].clear();
    expected[0] = {4093};
    QCOMPARE(ListsOf(pool), expected);
    // Block 4092 finds its other half 4093 free and merges back into level 1's entry. Block 4094,
    // released last, has no partner inside the arena and stays single.
    one->Release();
    big->Release();
    p->Release();
    QCOMPARE(ListsOf(pool), DefaultLayout());
}

void TestPacketPool::freeingEverythingRestoresLayout()
{
    CPacketManagerImp pool(4096, nullptr);
    // The fixed seed repeats the same sequence of sizes on every run.
    std::mt19937 random(7);
    std::vector<CPacket *> held;
    std::vector<bool> used(4095, false);
    for (;;) {
        CPacket *p = pool.AllocPacket(1 + random() % (300 * 1024));
        // When a large request no longer fits, one byte is tried instead, so the loop ends only
        // when not even a single block is left.
        if (!p)
            p = pool.AllocPacket(1);
        if (!p)
            break;
        // No block is handed out twice.
        const int first = FirstBlock(pool, p);
        // GetSize() is the rounded size, so this marks the blocks really taken: a 3000 byte
        // request covers four.
        for (int b = first; b < first + p->GetSize() / 1024; ++b) {
            QVERIFY(b < 4095);
            QVERIFY(!used[size_t(b)]);
            used[size_t(b)] = true;
        }
        held.push_back(p);
    }
    // Together with the check above, this shows that all 4095 blocks were handed out exactly once.
    QVERIFY(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    // Releasing in another order than allocating makes partners meet at different times; the
    // merged result must not depend on it.
    std::shuffle(held.begin(), held.end(), random);
    for (CPacket *p : held)
        QCOMPARE(p->Release(), 0);
    QCOMPARE(ListsOf(pool), DefaultLayout());
}

void TestPacketPool::exhaustedArena()
{
    CPacketManagerImp pool(4096, nullptr);
    CPacket *big = pool.AllocPacket(2 * 1024 * 1024);
    CPacket *mid = pool.AllocPacket(1024 * 1024);
    const FreeLists before = ListsOf(pool);
    const int freeDescriptors = pool.freeDescriptors();
    QVERIFY(!pool.AllocPacket(1024 * 1024));  // 1023 blocks left, none of them a 1 MiB block
    QCOMPARE(ListsOf(pool), before);
    QCOMPARE(pool.freeDescriptors(), freeDescriptors);
    // The largest free entry left is level 9's 512 blocks, so the refusal above must not have
    // disturbed it.
    CPacket *half = pool.AllocPacket(512 * 1024);
    QVERIFY(half);
    half->Release();
    mid->Release();
    big->Release();
    QCOMPARE(ListsOf(pool), DefaultLayout());
}

void TestPacketPool::descriptorBatches()
{
    OutputCapture output;
    CPacketManagerImp pool(4096, nullptr);
    // One descriptor for 16 blocks: 4095 / 16 = 255, made together with the pool.
    QCOMPARE(pool.descriptorBatches(), std::vector<int>{255});
    std::vector<CPacket *> held;
    // Packets of 0 bytes take a descriptor but no block, so the arena cannot run out before the
    // descriptors do.
    for (int i = 0; i < 255; ++i)
        held.push_back(pool.AllocPacket(0));
    // The capture was set up before the pool, so this also shows that the first batch prints
    // nothing.
    QVERIFY(output.texts(SpruceChannel::Stderr).isEmpty());
    // The 256th packet finds no descriptor left and brings a batch of 1024, announced by one line.
    held.push_back(pool.AllocPacket(0));
    QCOMPARE(pool.descriptorBatches(), (std::vector<int>{255, 1024}));
    const QStringList lines = output.texts(SpruceChannel::Stderr);
    QCOMPARE(lines.size(), 1);
    // The whole address, and the batch's real size on this platform.
    const QRegularExpression line(QString("^==>CPacketManagerImp: allocate buffer:0x[0-9A-F]{%1} size:%2\n$")
                                      .arg(2 * sizeof(void *))
                                      .arg(1024 * sizeof(CPacketImp)));
    QVERIFY2(line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    // One of the 1024 is already out; these 1023 use up the batch without another line, and the
    // next packet needs a third one.
    for (int i = 0; i < 1023; ++i)
        held.push_back(pool.AllocPacket(0));
    QCOMPARE(output.texts(SpruceChannel::Stderr).size(), 1);
    QCOMPARE(pool.descriptorBatches().size(), size_t(2));
    held.push_back(pool.AllocPacket(0));
    QCOMPARE(pool.descriptorBatches().size(), size_t(3));
    QCOMPARE(output.texts(SpruceChannel::Stderr).size(), 2);
    for (CPacket *p : held) {
        QVERIFY(p);
        p->Release();
    }
    // Batches are kept after the release: 255 + 2048 = 2303 descriptors are free, although only
    // 1280 were ever in use.
    QCOMPARE(pool.freeDescriptors(), 255 + 2 * 1024);
}

void TestPacketPool::secondReleaseFreesNothing()
{
    OutputCapture output;
    CPacketManagerImp pool(4096, nullptr);
    CPacket *p = pool.AllocPacket(3000);
    p->Write("abc", 3);
    QCOMPARE(p->Release(), 0);
    const int freeDescriptors = pool.freeDescriptors();
    QCOMPARE(ListsOf(pool), DefaultLayout());
    QVERIFY(output.texts(SpruceChannel::Stdout).isEmpty());

    // The descriptor belongs to the pool and can still be called here, before another AllocPacket
    // hands it out again. The zeros in the printed line show that the first Release cleared length
    // and size.
    QCOMPARE(p->Release(), -1);
    QCOMPARE(output.texts(SpruceChannel::Stdout),
             QStringList{"m_RefCount is 0 m_Length is 0 m_Size is 0 \r\n"});
    QCOMPARE(ListsOf(pool), DefaultLayout());
    QCOMPARE(pool.freeDescriptors(), freeDescriptors);
    // The descriptor is handed out once, not twice.
    CPacket *a = pool.AllocPacket(10);
    CPacket *b = pool.AllocPacket(10);
    // Had the second Release put the descriptor on the free list again, both calls would return
    // the same packet.
    QVERIFY(a != b);
    a->Release();
    b->Release();
}

void TestPacketPool::writeAndCounts()
{
    CPacketManagerImp pool(64, nullptr);
    CPacket *p = pool.AllocPacket(1000);
    QCOMPARE(p->GetSize(), 1024);
    QByteArray bytes(1500, 'x');
    QCOMPARE(p->Write(bytes.constData(), 1000), 1000);
    QCOMPARE(p->GetFreeSize(), 24);
    // Write takes what fits and returns that count: 1000 of 1024 bytes are used, so 24 of these
    // 500 go in, and a full packet accepts 0.
    QCOMPARE(p->Write(bytes.constData(), 500), 24);
    QCOMPARE(p->GetFreeSize(), 0);
    QCOMPARE(p->Write(bytes.constData(), 10), 0);
    p->SetLength(16);
    QCOMPARE(p->GetLength(), 16);
    // Filled with a nonzero pattern first, so that the zeros found afterwards can only come from
    // ClearInfo.
    std::memset(p->GetInfo(), 0xAB, 104);
    p->ClearInfo();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p->GetInfo()), 104), QByteArray(104, '\0'));
    QCOMPARE(p->AddRef(), 2);
    QCOMPARE(p->Release(), 1);
    QCOMPARE(pool.freeList(0).size(), size_t(0));  // the block is still out
    QCOMPARE(p->Release(), 0);
    // 64 KiB give 63 blocks, and the odd last one, 62, is level 0's only entry.
    QCOMPARE(pool.freeList(0), std::vector<int>{62});
}

void TestPacketPool::outsideArena()
{
    // Declared before the pool, so the memory outlives it. The 300 spare bytes let the arena start
    // off a 1 KiB boundary.
    std::vector<unsigned char> arena(10 * 1024 + 300);
    CPacketManagerImp pool(10, arena.data() + 300);
    // Moving the start up to the next boundary costs part of the 10 KiB, which leaves 9 whole
    // blocks: one entry of 8 and a single one.
    QCOMPARE(pool.blockCount(), 9);
    QVERIFY(pool.usableStart() > arena.data() + 300);
    QVERIFY(pool.usableStart() + 9 * 1024 <= arena.data() + arena.size());
    CPacket *p = pool.AllocPacket(8 * 1024);
    QCOMPARE(p->GetBuffer(), pool.usableStart());
    // Only block 8 is left, and 2048 bytes need two.
    QVERIFY(!pool.AllocPacket(2048));
    p->Release();
}

QTEST_GUILESS_MAIN(TestPacketPool)
#include "tst_packetpool.moc"
