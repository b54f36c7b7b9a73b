// Wirecore's process-wide state: started flag, callbacks, and the tables of logins, live streams, talks, playbacks
// and downloads. Internal to libWirecore.
#ifndef WIRECORESTATE_H
#define WIRECORESTATE_H

#include "wirecore.h"

#include "devsimclient.h"
#include "loginsunderway.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace wirecore {

// The make the stand-in speaks to.
constexpr const char *kMake = "rowan";

// A user callback with its user value that can be cleared with the guarantee that no call is running or follows
// (unless cleared from inside that very call). Calls happen outside the lock.
template <class Fn> class Slot {
public:
    void Set(Fn fn, void *user)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_fn = fn;
        m_user = user;
    }
    void Clear()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_fn = nullptr;
        m_cv.wait(g, [&] { return !m_busy || m_caller == std::this_thread::get_id(); });
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_fn != nullptr;
    }
    template <class... Args> void Call(Args... args)
    {
        Fn fn;
        void *user;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_fn)
                return;
            fn = m_fn;
            user = m_user;
            m_busy = true;
            m_caller = std::this_thread::get_id();
        }
        fn(args..., user);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_busy = false;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    Fn m_fn = nullptr;
    void *m_user = nullptr;
    bool m_busy = false;
    std::thread::id m_caller;
};

struct Login {
    int handle = 0;
    devsim::Client client;
    devsim::DeviceInfo info;
    std::string address;
    int port = 0;
    bool alarmOpen = false;
};

struct Stream {
    int handle = 0;
    int login = 0;
    int devsimId = 0;
    Slot<WirecoreDataCallback> data;
    // Held while frames are handed on, so that the early frames handed over when the callback is set and the frames
    // the reader thread hands on after them keep their order. Guards the two fields below.
    std::mutex deliverLock;
    // Frames from the last key frame on, kept until the data callback is set (it is set just after the start), so
    // that the caller's first frame is a key frame.
    std::vector<std::pair<int, std::vector<uint8_t>>> early;
    bool delivering = false;

    // Hands on the early frames once the callback is set (true when it did, or when that was done before).
    bool HandOverEarly();
};

struct Talk {
    int handle = 0;
    int login = 0;
    int devsimId = 0;
    Slot<WirecoreTalkCallback> echo;
};

struct Playback {
    int handle = 0;
    int login = 0;
    int devsimId = 0;
    bool download = false;
    std::mutex fileLock;
    FILE *file = nullptr;       // downloads: the local file being written
    Slot<WirecorePlayDataCallback> data;
    Slot<WirecorePosCallback> pos;
    std::thread reporter;       // a picture download: reports the finished file once

    ~Playback()
    {
        if (reporter.joinable()) {
            if (reporter.get_id() == std::this_thread::get_id())
                reporter.detach(); // let go from its own report: it ends right after
            else
                reporter.join();
        }
    }
};

struct State {
    std::mutex lock; // guards everything below; never held while calling out
    bool started = false;
    sdkstandin::LoginsUnderWay underWay;   // cut off by End
    std::atomic<uint64_t> ends{0};         // counts the Ends: a name look-up under way gives up at the next one
    int connectWaitMs = 5000;
    int connectAttempts = 1;
    int nextHandle = 1;
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    std::map<int, std::shared_ptr<Talk>> talks;
    std::map<int, std::shared_ptr<Playback>> playbacks;
    Slot<WirecoreDisconnectCallback> disconnect;
    Slot<WirecoreMessageCallback> message;
    // Streams whose early frames are to be handed on now that their callback is set, and the one thread that does
    // it (started with the first, stopped by End).
    std::deque<std::weak_ptr<Stream>> handOvers;
    std::condition_variable handOverWake;
    std::thread handOverThread;
    bool handOverStop = false;

    // Handles are positive and shared by every kind (a stale handle of one kind never names another object).
    int NewHandle()
    {
        int h = nextHandle++;
        if (nextHandle <= 0)
            nextHandle = 1;
        return h;
    }
};

State &GetState();

// The calling thread's last error (ordinal 3).
void SetError(int code);
int LastError();
// devsim result -> WIRECORE_ERR_*
int ErrorFromResult(int result);
// Sets the error from the result and gives 1 on success, 0 otherwise.
int Done(int result);

std::shared_ptr<Login> FindLogin(int handle);
bool IsStarted();

// Wall-clock helpers in the PC's local time zone.
WirecoreTime ToWirecoreTime(int64_t unixTime);
int64_t FromSixInts(const int *t); // year, month, day, hour, minute, second
// Dotted IPv4 <-> 4 bytes, first octet first.
bool ParseIpv4(const std::string &text, unsigned char out[4]);
std::string FormatIpv4(const unsigned char ip[4]);

// UTF-8 <-> the devices' code page (CP936), cut to size - 1 bytes and NUL-terminated.
void Utf8ToDevice(const std::string &utf8, char *out, size_t size);
std::string DeviceToUtf8(const char *text, size_t size);

} // namespace wirecore

#endif // WIRECORESTATE_H
