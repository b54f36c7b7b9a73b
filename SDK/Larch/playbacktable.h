#ifndef PLAYBACKTABLE_H
#define PLAYBACKTABLE_H

// Larch's open playbacks and downloads, keyed by the SDK's handle. SDK
// threads and the download poll read a context through CPlaybackTable::Use;
// Remove takes the context out and then waits for every use running on
// another thread, so nothing reaches a caller's callback once a stop has
// returned (a stop made from inside that callback does not wait for itself).

#include "kovointerface.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct PlaybackContext {
    enum Kind { ByFile = 0, ByTime = 1 };   // a download counts as ByTime, total 100
    PlayDataCallback dataCallback = nullptr;  // playbacks
    PlayPosCallback posCallback = nullptr;    // downloads
    void *user = nullptr;
    int kind = ByFile;
    int64_t total = 0;       // bytes (by file), seconds (by time), 100 (download)
    int handle = 0;          // the adapter's handle
    bool download = false;
    int speed = 0;           // playing speed as a power of two: 0 normal, 3 8x, -3 1/8
    bool polled = false;     // a download whose progress is still polled
};

class CPlaybackTable
{
    struct Slot {
        PlaybackContext context;
        std::multiset<std::thread::id> callers;
    };

public:
    CPlaybackTable() = default;
    CPlaybackTable(const CPlaybackTable &) = delete;
    CPlaybackTable &operator=(const CPlaybackTable &) = delete;

    // One use of the context of an SDK handle; valid() is false when none is open.
    class Use
    {
    public:
        Use(CPlaybackTable &table, int sdkHandle);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        bool valid() const { return m_slot != nullptr; }
        const PlaybackContext &context() const { return m_context; }

    private:
        CPlaybackTable &m_table;
        std::shared_ptr<Slot> m_slot;
        PlaybackContext m_context;
    };

    void Add(int sdkHandle, const PlaybackContext &context);
    // A copy of the context of the SDK handle that the adapter handle names.
    bool Find(int sdkHandle, int handle, PlaybackContext *copy) const;
    bool SetSpeed(int sdkHandle, int handle, int speed);
    void EndPoll(int sdkHandle);
    // Takes the context out and waits for its uses on other threads; false
    // when the adapter handle has no context under that SDK handle.
    bool Remove(int sdkHandle, int handle);

    // SDK handles of the downloads still polled.
    std::vector<int> Polled() const;
    int Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::map<int, std::shared_ptr<Slot>> m_slots;
    // Contexts whose SDK handle a newer playback took before their stop removed them.
    std::vector<std::shared_ptr<Slot>> m_replaced;
};

#endif
