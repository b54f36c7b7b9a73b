// adapterprobe: loads a device adapter plug-in, logs in to a device, opens a
// live stream for some seconds and prints what arrived.
//
//   adapterprobe <plugin.so> <address> <port> <user> <password> [seconds=5] [channel=0] [stream type=0]
//                [factory code=1] [login mode=0]
//
// With ADAPTERPROBE_UNTIL="<frames>[:<type>,...]" in the environment it stops as soon as that many frames,
// with at least one of each data type listed, have arrived; the seconds are then the longest it listens.
#include "kovointerface.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

// Filled by the adapter's callbacks through their user pointer while main polls it; the members
// are atomic so that this works whichever thread the callbacks run on.
struct Counters {
    std::atomic<long> frames{0};
    std::atomic<long long> bytes{0};
    std::atomic<long> byType[8] = {};
    std::atomic<bool> disconnected{false};
};

void OnData(int stream, int type, unsigned char *data, int len, void *user)
{
    Counters *c = static_cast<Counters *>(user);
    c->frames++;
    c->bytes += len;
    // A type outside 0 to 7 still counts in frames and bytes, so the per-type counts can add up to
    // less than the frame total.
    if (type >= 0 && type < 8)
        c->byType[type]++;
}

void OnDisconnect(int login, int v1, int v2, void *user)
{
    static_cast<Counters *>(user)->disconnected = true;
    printf("disconnected: login %d (%d, %d)\n", login, v1, v2);
}

// The flags hold one byte per channel, and the index of each nonzero byte is printed, counted from
// 0: {0, 1, 0, 1} prints 1 and 3.
void OnAlarm(int login, int type, unsigned char *flags, int len, void *)
{
    printf("alarm: login %d type %d channels:", login, type);
    for (int i = 0; i < len; ++i)
        if (flags[i])
            printf(" %d", i);
    printf("\n");
}

// What ADAPTERPROBE_UNTIL asks for: frames, and the data types each needed at least once.
struct Enough {
    long frames = -1; // -1: listen the whole time
    bool types[8] = {};

    // "100:1,3" gives 100 frames with types 1 and 3 required. ":2" gives 0 frames, so only type 2
    // is waited for. Null or empty text leaves frames at -1.
    explicit Enough(const char *text)
    {
        if (!text || !*text)
            return;
        frames = atol(text);
        const char *list = strchr(text, ':');
        // The increment steps over the colon or comma that list points at; atoi then stops by
        // itself at the next comma. The loop ends when no comma follows or the text ends after
        // one.
        while (list && *++list) {
            const int type = atoi(list);
            if (type >= 0 && type < 8)
                types[type] = true;
            list = strchr(list, ',');
        }
    }
    bool ReachedBy(const Counters &c) const
    {
        if (frames < 0 || c.frames < frames)
            return false;
        for (int t = 0; t < 8; ++t)
            if (types[t] && c.byType[t] == 0)
                return false;
        return true;
    }
};

// Ends the program with status 2 when the export is missing, so callers can use the result without
// a null check.
template <typename F>
F Bind(void *lib, const char *name)
{
    F fn = reinterpret_cast<F>(dlsym(lib, name));
    if (!fn) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return fn;
}

} // namespace

// Exit status 2 means wrong usage or a plug-in that could not be loaded or bound; 1 means the
// login or the live stream failed.
int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: %s <plugin.so> <address> <port> <user> <password> [seconds] [channel] "
                        "[stream type] [factory] [login mode]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 6 ? atoi(argv[6]) : 5;
    const int channel = argc > 7 ? atoi(argv[7]) : 0;
    const int streamType = argc > 8 ? atoi(argv[8]) : 0;
    const int factory = argc > 9 ? atoi(argv[9]) : 1;
    const int mode = argc > 10 ? atoi(argv[10]) : 0;

    // RTLD_NOW makes unresolved functions fail here, with a message from dlerror, rather than at
    // their first call.
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto init = Bind<PFN_Kovo_InitSDK>(lib, "Kovo_InitSDK");
    auto setCallback = Bind<PFN_Kovo_SetMessageCallback>(lib, "Kovo_SetMessageCallback");
    auto login = Bind<PFN_Kovo_LoginDevice>(lib, "Kovo_LoginDevice");
    auto logout = Bind<PFN_Kovo_Logout>(lib, "Kovo_Logout");
    auto startLive = Bind<PFN_Kovo_StartRealPlay>(lib, "Kovo_StartRealPlay");
    auto stopLive = Bind<PFN_Kovo_StopRealPlay>(lib, "Kovo_StopRealPlay");

    Counters counters;
    if (!init(factory))
        fprintf(stderr, "Kovo_InitSDK failed\n");
    // Both callbacks are set before the login, so they are already in place for events that come
    // during it.
    setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &counters);
    setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &counters);

    DevInfo info = {};
    const auto t0 = std::chrono::steady_clock::now();
    const int hLogin = login(argv[2], atoi(argv[3]), argv[4], argv[5], &info, mode);
    const auto t1 = std::chrono::steady_clock::now();
    if (hLogin == 0) {
        fprintf(stderr, "login failed\n");
        return 1;
    }
    printf("login %d in %.1f ms: type %d, channels %d, ip channels %d, alarm in %d, alarm out %d, disks %d\n", hLogin,
           std::chrono::duration<double, std::milli>(t1 - t0).count(), info.nDevType, info.nChannels,
           info.nIpChannels, info.nAlarmIn, info.nAlarmOut, info.nDisks);

    int error = 0;
    const int hStream = startLive(hLogin, channel, streamType, 0, &OnData, &counters, &error);
    if (hStream == 0) {
        fprintf(stderr, "live stream failed, error %d\n", error);
        logout(hLogin);
        return 1;
    }
    // The clock starts once startLive has returned, so the time needed to open the stream is not
    // in the rates.
    const auto s0 = std::chrono::steady_clock::now();
    const Enough enough(getenv("ADAPTERPROBE_UNTIL"));
    const auto end = s0 + std::chrono::seconds(seconds);
    // Checks every 10 ms, so listening can run slightly past the deadline or the wanted frame
    // count. With 0 seconds the loop body never runs.
    while (std::chrono::steady_clock::now() < end && !enough.ReachedBy(counters))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopLive(hStream, 0, 0);
    // Taken after stopLive, so the time spent stopping counts as listening time.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
    // Read once so that the printed count and the frame rate agree. For the bit rate, 1,250,000
    // bytes in 5 s give 2000 kbit/s.
    const long frames = counters.frames;
    printf("stream %d: %ld frames, %lld bytes in %.2f s: %.1f frames/s, %.1f kbit/s\n", hStream, frames,
           counters.bytes.load(), elapsed, frames / elapsed, counters.bytes * 8.0 / 1000.0 / elapsed);
    for (int t = 0; t < 8; ++t)
        if (counters.byType[t])
            printf("  data type %d: %ld\n", t, counters.byType[t].load());
    logout(hLogin);
    return 0;
}
