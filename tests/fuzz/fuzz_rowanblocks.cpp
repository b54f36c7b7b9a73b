// Blocks a Rowan device answers with: every configuration block and every page of a record search is taken
// from the input, so the conversions meet any counts, texts and times a device may send.
#include "fuzzseeds.h"
#include "rowanadapter.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Stands in for the device library behind RowanAdapter, so that what the adapter converts comes
// from the fuzzer's input. Each run points these two globals at the input, and the functions in
// the table read them when the adapter calls. The run then goes through the configuration commands
// and ends with one record search, whose result arrives through a callback. The globals must be
// set before the first adapter call.
const uint8_t *g_data = nullptr;
size_t g_size = 0;

// Fills a buffer with the input, repeated.
void Fill(void *buffer, size_t size)
{
    uint8_t *out = static_cast<uint8_t *>(buffer);
    // Without this an empty input would make the loop below step by 0 and never end.
    if (!g_size) {
        memset(out, 0, size);
        return;
    }
    // An input of 3 bytes fills 8 as 3, 3 and 2; the min cuts the last copy at the buffer's end.
    for (size_t at = 0; at < size; at += g_size)
        memcpy(out + at, g_data, std::min(g_size, size - at));
}

void Unused() {}

int GetConfig(int, int, int, void *buffer, int size, int *length, int)
{
    if (size > 0)
        Fill(buffer, size_t(size));
    if (length)
        *length = size;
    return 1;
}
// Fails for input lengths divisible by 3, the empty input included, so both outcomes are met.
int SetConfig(int, int, int, const void *, int, int) { return g_size % 3 == 0 ? -11401 : 1; }
int GetList(int, const void *, void *buffer, int size, int) { Fill(buffer, size_t(size)); return 1; }
int GetBlock(int, int, void *buffer, int) { Fill(buffer, WIRECORE_GET_BLOCK_SIZE); return 1; }
int DeviceControl(int, int, int) { return 1; }
int FindFiles(int, const WirecoreFileQuery *, void *buffer, int size, int *count, int)
{
    // Kept across calls and inputs, it adds 0 to 2 to the count: a first byte of 0 gives -64 to
    // -62, 255 gives 191 to 193.
    static int calls = 0;
    Fill(buffer, size_t(size));
    *count = g_size ? int(g_data[0]) - 64 + (++calls % 3) : 0;   // also negative and past the page
    // Every seventh call reports failure, although buffer and count are already filled.
    return calls % 7 != 0;
}

const WirecoreProc *Table(int *count)
{
    static WirecoreProc table[WIRECORE_ORD_COUNT];
    // Every slot gets a non-null address first; the six functions with a body then replace theirs.
    for (WirecoreProc &p : table)
        p = reinterpret_cast<WirecoreProc>(&Unused);
    table[WIRECORE_ORD_GET_CONFIG] = reinterpret_cast<WirecoreProc>(&GetConfig);
    table[WIRECORE_ORD_SET_CONFIG] = reinterpret_cast<WirecoreProc>(&SetConfig);
    table[WIRECORE_ORD_GET_LIST] = reinterpret_cast<WirecoreProc>(&GetList);
    table[WIRECORE_ORD_GET_BLOCK] = reinterpret_cast<WirecoreProc>(&GetBlock);
    table[WIRECORE_ORD_DEVICE_CONTROL] = reinterpret_cast<WirecoreProc>(&DeviceControl);
    table[WIRECORE_ORD_FIND_FILES] = reinterpret_cast<WirecoreProc>(&FindFiles);
    *count = WIRECORE_ORD_COUNT;
    return table;
}

struct SearchDone {
    std::mutex lock;
    std::condition_variable done;
    bool called = false;
};

// Reads the end time and the last name byte of every row, then reports. The notify happens under
// the lock, so the waiting run cannot wake and destroy the SearchDone while it is still in use.
void OnSearch(RecordRow *rows, int count, void *user)
{
    volatile uint8_t sink = 0;
    for (int i = 0; i < count; ++i)
        sink = sink + uint8_t(rows[i].nEnd) + uint8_t(rows[i].szFileName[255]);
    SearchDone *d = static_cast<SearchDone *>(user);
    std::lock_guard<std::mutex> lock(d->lock);
    d->called = true;
    d->done.notify_all();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_data = data;
    g_size = size;
    WirecoreApi api;
    int count = 0;
    const WirecoreProc *table = Table(&count);
    api.Bind(table, count);
    // Built on the first run only and kept for later inputs; the table's functions look up the
    // current input themselves.
    static RowanAdapter adapter(api, PortrelayApi());
    static std::vector<uint8_t> block(500000);   // room for the largest block (command 130)
    const int commands[] = {1, 31, 32, 41, 42, 43, 44, 47, 48, 49, 50, 61, 62, 101, 110, 111, 130, 138};
    // The last byte is taken as signed, which gives -39 to 39: 200 becomes -56 and then -16.
    const int channel = size ? int(int8_t(data[size - 1])) % 40 : -1;
    for (int command : commands) {
        for (int ch : {channel, -1}) {
            // The set call that follows sends back what this read left in the block.
            adapter.Kovo_GetDevConfig(1, command, ch, block.data(), block.data(), 0, int(size % 3), false);
            adapter.Kovo_SetDevConfig(1, command, ch, block.data(), int(size % 3), false);
        }
    }
    for (int command : {131, 133, 134, 136, 139})
        adapter.Kovo_SetDevConfig(1, command, -1, block.data(), 0, false);

    RecordQuery query;
    memset(&query, 0, sizeof query);
    query.nLogin = 1;
    query.nStart = 1767225600;
    query.nEnd = query.nStart + 86400;
    query.nMaxRows = size ? int(data[0]) * 3 : 10;
    SearchDone done;
    while (adapter.Kovo_QueryRecrodFile(&query, &OnSearch, &done) != 0) {
    }
    // The callback may already have run, which the flag covers. Returning earlier would destroy
    // query and done while the search could still use them.
    std::unique_lock<std::mutex> lock(done.lock);
    done.done.wait(lock, [&] { return done.called; });
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::string zeros(64, '\0');
    std::string texts = "\xb4\xf3\xc3\xc5 channel \xff\xfe\x80";
    std::string big(8, '\x7f');
    std::string times;
    const int t[8] = {2026, 1, 1, 4, 23, 30, 0, 0};
    times.assign(reinterpret_cast<const char *>(t), sizeof t);
    return {zeros, texts, big, times, std::string("\x40\x00\x00\x00", 4)};
}
