// A scriptable adapter for the device-module tests. Each build (one per factory code, FAKE_FAC) keeps its own
// handles, counting from 1, so handles of different makes collide on purpose. The test reaches it through the
// FakeHub_* exports (dlopen with RTLD_NOLOAD on the same path).
//
// Script keys: "refuse" (1: every login fails), "fail-value" (what a failed login returns, 0 or -1), "login-error"
// (the KovoLoginError a failed login reports),
// "channels", "alarm-in" (counts a login reports), "search-rows", "search-ms" (how long a search takes),
// "login-ms" (a login takes that long and journals "login-done"), "login-hold-port" (a login to that port is held, as
// by a device that takes the connection and never answers, until "login-released" reaches its number: the held
// logins are numbered from 1 in the order they began; it then goes on as any other), "logout-ms" (a log-out journals, then takes that
// long), "logout-ends-ms" (a log-out journals "logout-begins", takes that long, and only then ends the login and
// journals "logout"), "logout-hold" (1: a log-out journals, then returns only once the key is set to 0; "logout-hold-<handle>" the same for
// that handle's log-outs alone), "handle" (every login gets that handle, as an adapter that gives a freed handle out again), "config-ms" (each configuration read takes that
// long), "search-fail", "set-fail" (SetDevConfig fails), "ptz-fail", "tour-read" (1: cruise reads give tour 1), "overnet-result", "kind-word2" and "flag136" (the
// words of configuration blocks 51 and 6 that a channel's options are made of), "login-alarm" (a login reports that
// alarm type on for index 0 before it returns; "login-alarm-handle" is added to the handle the report carries,
// "login-alarm-index" names another index that is on instead, the ones before it shown off; "login-alarm-count"
// set: that many indexes from it are on, told one report each as a device tells them once subscribed, each report
// a whole block of 16 with the indexes told so far on).
#include <kovointerface.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>
#include <condition_variable>

namespace {

std::mutex g_mutex;
// Wakes the log-outs that "logout-hold" holds when the script changes.
std::condition_variable g_scriptChanged;
std::map<std::string, int> g_script;
std::string g_journal;
int g_nextHandle = 1;
int g_heldLogins = 0; // logins "login-hold-port" held so far
AlarmMsgCallback g_alarm = nullptr;
void *g_alarmUser = nullptr;
DisconnectCallback g_disconnect = nullptr;
void *g_disconnectUser = nullptr;

// A program that loads this adapter by itself (no FakeHub_* calls) takes its script from FAKEHUB_SCRIPT:
// "key=value,key=value".
void LoadScriptFromEnvironment()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const char *text = std::getenv("FAKEHUB_SCRIPT");
    std::string rest = text ? text : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            g_script[item.substr(0, equals)] = std::atoi(item.c_str() + equals + 1);
    }
}

int Script(const char *key, int fallback)
{
    LoadScriptFromEnvironment();
    auto it = g_script.find(key);
    return it == g_script.end() ? fallback : it->second;
}

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void Journal(const std::string &entry)
{
    g_journal += entry;
    g_journal += '\n';
    // A program that loads this adapter by itself keeps its journal in the file FAKEHUB_JOURNAL names too, for the
    // test that runs it.
    static const char *const file = std::getenv("FAKEHUB_JOURNAL");
    if (file && *file) {
        if (FILE *f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", entry.c_str());
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" {

KOVO_API bool Kovo_InitSDK(int)
{
    // "init-ms": the library's own set-up holds its loader that long (it tells when it begins).
    const int holdMs = Script("init-ms", 0);
    if (holdMs > 0) {
        std::fprintf(stderr, "fake adapter: its set-up holds the load for %d ms\n", holdMs);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
    return true;
}

KOVO_API int Kovo_LoginDevice(const char *address, int port, const char *user, const char *password, DevInfo *info,
                              int mode)
{
    int delayMs;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        char line[512];
        std::snprintf(line, sizeof line, "login %s %d %s %d", address ? address : "", port, user ? user : "", mode);
        Journal(line);
        delayMs = Script("login-ms", 0);
        if (port == Script("login-hold-port", -1)) {
            std::unique_lock<std::mutex> held(g_mutex, std::adopt_lock);
            const int number = ++g_heldLogins;
            g_scriptChanged.wait(held, [port, number] {
                return Script("login-released", 0) >= number || Script("login-hold-port", -1) != port;
            });
            held.release();
        }
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    int handle, alarmType, alarmHandle, alarmIndex, alarmCount;
    AlarmMsgCallback alarm;
    void *alarmUser;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (delayMs > 0)
            Journal("login-done");
        if (Script("refuse", 0) || !address || !*address || std::strcmp(password ? password : "", "good") != 0) {
            if (info)
                info->nLoginError = Script("login-error", 0);
            return Script("fail-value", 0);
        }
        if (info) {
            info->nChannels = Script("channels", info->nChannels);
            info->nAlarmIn = Script("alarm-in", info->nAlarmIn);
            info->nDevType = Script("dev-type", info->nDevType);
            info->nDisks = 1;
        }
        handle = Script("handle", 0) > 0 ? Script("handle", 0) : g_nextHandle++;
        alarmType = Script("login-alarm", -1);
        alarmHandle = handle + Script("login-alarm-handle", 0);
        alarmIndex = Script("login-alarm-index", 0);
        alarmCount = Script("login-alarm-count", 0);
        alarm = g_alarm;
        alarmUser = g_alarmUser;
    }
    // As a device does once subscribed: what is on now, before the login has returned.
    if (alarmType >= 0 && alarm) {
        unsigned char flags[32] = {};
        alarmIndex = alarmIndex < 0 || alarmIndex >= 32 ? 0 : alarmIndex;
        if (alarmCount <= 0) {
            flags[alarmIndex] = 1;
            alarm(alarmHandle, alarmType, flags, alarmIndex + 1, alarmUser);
        }
        for (int i = alarmIndex; i < alarmIndex + alarmCount && i < 16; ++i) {
            flags[i] = 1;
            alarm(alarmHandle, alarmType, flags, 16, alarmUser);
        }
    }
    return handle;
}

KOVO_API int Kovo_Logout(int login)
{
    int delayMs, endsMs;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        endsMs = Script("logout-ends-ms", -1);
        Journal((endsMs >= 0 ? "logout-begins " : "logout ") + std::to_string(login));
        delayMs = Script("logout-ms", 0);
        // As a device that never answers, until the test lets it go.
        const std::string own = "logout-hold-" + std::to_string(login);
        g_scriptChanged.wait(lock, [&own] { return !Script("logout-hold", 0) && !Script(own.c_str(), 0); });
    }
    // As a device that does not answer: the log-out returns once its wait is over.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // As a device that answers the log-out late: the login ends as the log-out returns.
    if (endsMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(endsMs));
        std::lock_guard<std::mutex> lock(g_mutex);
        Journal("logout " + std::to_string(login));
    }
    return 1;
}

KOVO_API void Kovo_SetMessageCallback(int kind, void *callback, void *user)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (kind == 0) {
        g_alarm = reinterpret_cast<AlarmMsgCallback>(callback);
        g_alarmUser = user;
    } else if (kind == 3) {
        g_disconnect = reinterpret_cast<DisconnectCallback>(callback);
        g_disconnectUser = user;
    }
}

KOVO_API bool Kovo_GetDevConfig(int login, int command, int channel, void *, void *out, int, int, bool)
{
    int delayMs;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        delayMs = Script("config-ms", 0);
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::lock_guard<std::mutex> lock(g_mutex);
    Journal("get " + std::to_string(login) + " " + std::to_string(command) + " " + std::to_string(channel));
    if (!out)
        return false;
    if (command == 1) {
        auto *names = static_cast<ChannelNameBlock *>(out);
        for (int i = 0; i < 2; ++i) {
            names->entries[i].nChannel = i;
            std::snprintf(names->entries[i].szName, sizeof names->entries[i].szName, "Cam %d", i + 1);
        }
        return true;
    }
    if (command == 2) {
        auto *list = static_cast<TalkFormatList *>(out);
        list->nCount = 1;
        list->formats[0].nEncodeType = 14;
        list->formats[0].nBitsPerSample = 16;
        list->formats[0].nSampleRate = 8000;
        return true;
    }
    if (command == 49) {
        // Every entry of the IP-channel block marked with its own number.
        auto *bytes = static_cast<unsigned char *>(out);
        int32_t count = 32;
        std::memcpy(bytes, &count, 4);
        for (int n = 0; n < 32; ++n)
            std::memset(bytes + 4 + 6872 * n, 0x40 + n, 6872);
        return true;
    }
    if (command == 51) {
        auto *words = static_cast<int32_t *>(out);
        words[1] = 8;
        words[2] = Script("kind-word2", 3);
        return true;
    }
    if (command == 6) {
        static_cast<unsigned char *>(out)[136] = uint8_t(Script("flag136", 1));
        return true;
    }
    if (command == 5) {
        auto *words = static_cast<int32_t *>(out);
        words[1] = 7;
        words[2] = 0x5A;
        static_cast<unsigned char *>(out)[16] = 1;
        return true;
    }
    return false;
}

KOVO_API bool Kovo_SetDevConfig(int login, int command, int channel, void *buffer, int mode, bool)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    char line[256];
    int32_t word1 = 0, word2 = 0;
    if (buffer && command == 5) {
        std::memcpy(&word1, static_cast<char *>(buffer) + 4, 4);
        std::memcpy(&word2, static_cast<char *>(buffer) + 8, 4);
    }
    std::snprintf(line, sizeof line, "set %d %d %d %d %d 0x%X", login, command, channel, mode, int(word1),
                  unsigned(word2));
    Journal(line);
    return !Script("set-fail", 0);
}

KOVO_API bool Kovo_SendPtzCtrl(int login, int channel, int code, PtzParam *param, void *out, int flag, bool flag2)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    char line[256];
    std::snprintf(line, sizeof line, "ptz %d %d %d %d %d %d %d %d %d", login, channel, code,
                  param ? param->nValue0 : -1, param ? param->nValue1 : -1, param ? int(param->byStop) : -1,
                  param ? int(param->byFlag) : -1, flag, int(flag2));
    Journal(line);
    if (Script("ptz-fail", 0))
        return false;
    if (code == 10 && out) {
        // Preset list block: int32 zero, int32 count, 37-byte points (channel, index, preset, two settings, name).
        auto *bytes = static_cast<unsigned char *>(out);
        const int32_t count = 2;
        std::memcpy(bytes + 4, &count, 4);
        for (int i = 0; i < 2; ++i) {
            unsigned char *point = bytes + 8 + 37 * i;
            point[0] = uint8_t(channel);
            point[2] = uint8_t(3 + i);
            std::snprintf(reinterpret_cast<char *>(point + 5), 32, "P%d", 3 + i);
        }
    }
    if (code == 36 && out && Script("tour-read", 0)) {
        // Cruise list block: int32 zero, int32 count, cruises of uint16 number, uint16 point count and 64 points.
        // Tour 1 runs presets 3, 3 and 5, the last of which the preset read does not list.
        auto *bytes = static_cast<unsigned char *>(out);
        const int32_t count = 1;
        std::memcpy(bytes + 4, &count, 4);
        const uint16_t tour[2] = {1, 3};
        std::memcpy(bytes + 8, tour, 4);
        const int presets[3] = {3, 3, 5};
        for (int i = 0; i < 3; ++i) {
            unsigned char *point = bytes + 12 + 37 * i;
            point[0] = uint8_t(channel);
            point[1] = uint8_t(i);
            point[2] = uint8_t(presets[i]);
        }
    }
    return true;
}

KOVO_API bool Kovo_IoControl(int login, int type, void *data, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint16_t words[2] = {};
    if (data && size >= 4)
        std::memcpy(words, data, 4);
    Journal("io " + std::to_string(login) + " " + std::to_string(type) + " " + std::to_string(words[0]) + " " +
            std::to_string(words[1]) + " " + std::to_string(size));
    return true;
}

KOVO_API bool Kovo_SynDeviceTime(int login)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Journal("time " + std::to_string(login));
    return true;
}

KOVO_API int KOVO_SetConfigOverNet(int kind, int, VG_CONFIG_NET_COMMON *, int size, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Journal("overnet " + std::to_string(kind) + " " + std::to_string(size));
    return Script("overnet-result", 1);
}

KOVO_API bool Kovo_SearchDevice(SearchRow *rows, int *count, int)
{
    int rowsWanted, delayMs, fail;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Journal("search-start " + std::to_string(NowNs()));
        rowsWanted = Script("search-rows", 1);
        delayMs = Script("search-ms", 0);
        fail = Script("search-fail", 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Rows beyond the caller's 100 are never written: the caller's array holds 100.
    const int n = rowsWanted < 100 ? rowsWanted : 100;
    for (int i = 0; i < n; ++i) {
        std::memset(&rows[i], 0x77, sizeof rows[i]);  // bytes the caller must not copy
        std::snprintf(rows[i].szName, sizeof rows[i].szName, "dev%d", i);
        std::snprintf(rows[i].szIp, sizeof rows[i].szIp, "127.0.%d.%d", FAKE_FAC, i + 1);
        std::snprintf(rows[i].szUser, sizeof rows[i].szUser, "admin");
        rows[i].szPassword[0] = 0;
        rows[i].nPort = 9000 + i;
        std::snprintf(rows[i].szMac, sizeof rows[i].szMac, "00:11:22:33:%02d:%02d", FAKE_FAC, i);
        rows[i].nDevType = 1;
        rows[i].nFactory = FAKE_FAC;
    }
    if (count)
        *count = rowsWanted;
    std::lock_guard<std::mutex> lock(g_mutex);
    Journal("search-end " + std::to_string(NowNs()));
    return !fail;
}

// ---- Test hooks ----
KOVO_API void FakeHub_Script(const char *key, int value)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_script[key] = value;
    }
    g_scriptChanged.notify_all();
}

KOVO_API void FakeHub_Reset()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_script.clear();
        g_journal.clear();
        g_heldLogins = 0;
    }
    g_scriptChanged.notify_all();
}

// Copies the journal (one entry a line) and empties it; the journal's length.
KOVO_API int FakeHub_TakeJournal(char *out, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int n = int(g_journal.size());
    if (out && size > 0) {
        std::snprintf(out, size_t(size), "%s", g_journal.c_str());
    }
    g_journal.clear();
    return n;
}

KOVO_API bool FakeHub_RaiseAlarm(int login, int type, const unsigned char *flags, int length)
{
    AlarmMsgCallback cb;
    void *user;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        cb = g_alarm;
        user = g_alarmUser;
    }
    if (!cb)
        return false;
    cb(login, type, const_cast<unsigned char *>(flags), length, user);
    return true;
}

KOVO_API bool FakeHub_Disconnect(int login)
{
    DisconnectCallback cb;
    void *user;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        cb = g_disconnect;
        user = g_disconnectUser;
    }
    if (!cb)
        return false;
    cb(login, 0, 0, user);
    return true;
}

KOVO_API bool FakeHub_HasCallbacks()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_alarm && g_disconnect;
}

}  // extern "C"
