/*
 * Stands in for the Wirecore and Portrelay libraries in tests: its functions journal the arguments
 * they get and answer from the global script, without any device or network. Code under test
 * reaches them through Table, indexed by ordinal, and through the function pointers of Portrelay.
 * Registered callbacks are kept in globals, and the Send functions call them to play the device's
 * side. A test calls Reset first, then fills the script, runs its code and reads the journal back,
 * because Reset clears the script along with the calls.
 */
#include "fakewirecore.h"

#include <algorithm>
#include <cstring>

namespace fake {

// Shared by every fake function and changed by some of them: getsBeforeFail counts down,
// setSequence is used up and nextPort moves on.
Script script;

namespace {

std::mutex g_lock;
std::vector<Call> g_calls;
// One slot for each kind of callback, not one for each login or stream: a later registration
// replaces the earlier one.
WirecoreDisconnectCallback g_disconnect = nullptr;
void *g_disconnectUser = nullptr;
WirecoreMessageCallback g_message = nullptr;
void *g_messageUser = nullptr;
WirecoreDataCallback g_data = nullptr;
void *g_dataUser = nullptr;

// Takes g_lock itself, and std::mutex is not recursive, so a caller must not hold the lock. For
// Wirecore calls op is the function's ordinal in Table; Portrelay calls use the PR_ constants.
void Journal(int op, std::vector<int> args, const std::string &text = std::string(),
             std::vector<unsigned char> data = std::vector<unsigned char>())
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back(Call{op, std::move(args), text, std::move(data)});
}

int Start(WirecoreDisconnectCallback cb, void *user)
{
    Journal(1, {});
    g_disconnect = cb;
    g_disconnectUser = user;
    return script.startResult;
}
void End() { Journal(2, {}); }
int LastError() { return script.lastError; }
int ConnectTime(int waitMs, int attempts) { Journal(4, {waitMs, attempts}); return 1; }
// The text is journaled as address|user|password. Any loginResult of 0 or less comes back as 0,
// with the reason in *error.
int Login(const char *address, unsigned short port, const char *user, const char *password, WirecoreDeviceInfo *info,
          int flags, int *error, int waitMs, int tunnel)
{
    Journal(5, {port, flags, waitMs, tunnel}, std::string(address) + "|" + user + "|" + password);
    if (script.loginResult > 0) {
        *info = script.device;
        return script.loginResult;
    }
    // A failed login may leave garbage behind in Wirecore's record.
    memset(info, 0x5A, sizeof *info);
    *error = script.loginError;
    return 0;
}
int Logout(int login) { Journal(6, {login}); return 1; }
int SetMessageCallback(WirecoreMessageCallback cb, void *user)
{
    Journal(7, {});
    g_message = cb;
    g_messageUser = user;
    return 1;
}
int OpenAlarm(int login) { Journal(8, {login}); return 1; }
int CloseAlarm(int login) { Journal(9, {login}); return script.closeAlarmResult; }
int GetConfig(int login, int command, int channel, void *buffer, int size, int *length, int waitMs)
{
    Journal(10, {login, command, channel, size, waitMs});
    if (script.failGets.count(command))
        return 0;
    // The number is how many reads succeed before the command starts to fail: with 2, the first
    // two calls pass and the third and later ones return 0. Commands in failGets return earlier
    // and do not count down.
    auto left = script.getsBeforeFail.find(command);
    if (left != script.getsBeforeFail.end() && left->second-- <= 0)
        return 0;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    // A block the script does not have reads as zeros with success, and one shorter than the
    // buffer leaves zeros after it.
    if (size > 0)
        memset(out, 0, size_t(size));
    auto it = script.blocks.find({command, channel});
    if (it != script.blocks.end() && size > 0)
        memcpy(out, it->second.data(), std::min(it->second.size(), size_t(size)));
    if (length)
        *length = size;
    return 1;
}
// The journal gets the block twice: as ints after the five call arguments, for easy comparison,
// and whole as bytes. The ints are whole ones only and at most 64, so 10 bytes give 2 ints and 300
// bytes give 64 of 75.
int SetConfig(int login, int command, int channel, const void *buffer, int size, int waitMs)
{
    std::vector<int> args = {login, command, channel, size, waitMs};
    const int *ints = static_cast<const int *>(buffer);
    for (int i = 0; i < size / 4 && i < 64; ++i)
        args.push_back(ints[i]);
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    Journal(11, args, std::string(), std::vector<unsigned char>(bytes, bytes + (size > 0 ? size : 0)));
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Results are chosen in this order: the next of setSequence whatever the command, then the
        // command's entry in setResults, then setResult. With a sequence of 0 and 1, the first
        // call returns 0, the second 1, and the third falls back to the other two.
        if (!script.setSequence.empty()) {
            const int result = script.setSequence.front();
            script.setSequence.erase(script.setSequence.begin());
            return result;
        }
    }
    auto it = script.setResults.find(command);
    return it != script.setResults.end() ? it->second : script.setResult;
}
int SetConfigLan(int command, int channel, const void *, int size, int waitMs)
{
    Journal(12, {command, channel, size, waitMs});
    return 1;
}
int GetList(int login, const void *, void *buffer, int size, int waitMs)
{
    Journal(13, {login, size, waitMs});
    // The negated ordinal serves as the key for this call's block in the map GetConfig also uses;
    // GetBlock does the same with -59. Without such a block the buffer is left untouched, not
    // zeroed.
    auto it = script.blocks.find({-13, -1});
    if (it != script.blocks.end())
        memcpy(buffer, it->second.data(), std::min(it->second.size(), size_t(size)));
    return script.getListResult;
}
int FindFiles(int login, const WirecoreFileQuery *query, void *buffer, int size, int *count, int waitMs)
{
    std::vector<int> args = {login, query->channel, query->recordType, size, waitMs};
    args.insert(args.end(), query->start, query->start + 6);
    args.insert(args.end(), query->end, query->end + 6);
    Journal(21, args);
    *count = 0;
    // With no finder in the script, a search succeeds and finds nothing.
    if (!script.findFiles)
        return 1;
    return script.findFiles(*query, static_cast<WirecoreFileRecord *>(buffer), count);
}
// Both callbacks are ignored, so a playback started here delivers no data or position. The journal
// has 15 numbers: three for the request, then six each for start and end.
int StartPlayback(int login, const WirecoreFileQuery *request, WirecorePlayDataCallback, void *, WirecorePosCallback,
                  void *)
{
    std::vector<int> args = {login, request->channel, request->recordType};
    args.insert(args.end(), request->start, request->start + 6);
    args.insert(args.end(), request->end, request->end + 6);
    Journal(25, args);
    return script.startPlaybackResult;
}
int StopPlayback(int handle) { Journal(26, {handle}); return 1; }
int PlaybackControl(int handle, int code, int value)
{
    Journal(27, {handle, code, value});
    return script.playbackControlResult;
}
int StartDownload(int login, const WirecoreFileRecord *file, const char *path, WirecorePosCallback, void *)
{
    // The whole record is journaled byte by byte, so a test can compare it with the one a search
    // returned. Nothing is written to path.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(file);
    Journal(28, {login}, path, std::vector<unsigned char>(bytes, bytes + sizeof *file));
    return script.startDownloadResult;
}
int StopDownload(int handle) { Journal(30, {handle}); return 1; }
int DeviceControl(int login, int value, int waitMs)
{
    Journal(36, {login, value, waitMs});
    return script.deviceControlResult;
}
int GetBlock(int login, int kind, void *buffer, int waitMs)
{
    Journal(59, {login, kind, waitMs});
    auto it = script.blocks.find({-59, -1});
    // The call has no size argument: the buffer must have room for WIRECORE_GET_BLOCK_SIZE bytes,
    // and a longer scripted block is cut there.
    if (it != script.blocks.end())
        memcpy(buffer, it->second.data(), std::min(it->second.size(), size_t(WIRECORE_GET_BLOCK_SIZE)));
    return script.getBlockResult;
}
int StartLive(int login, const WirecoreLiveRequest *request, int waitMs)
{
    Journal(14, {login, request->channel, request->stream, request->reserved8, request->reserved12, waitMs});
    return script.startLiveResult;
}
int StopLive(int stream) { Journal(15, {stream}); return script.stopLiveResult; }
int SetDataCallback(int stream, WirecoreDataCallback cb, void *user)
{
    Journal(19, {stream});
    // A refused registration leaves the earlier callback in place.
    if (script.setDataCallbackResult > 0) {
        g_data = cb;
        g_dataUser = user;
    }
    return script.setDataCallbackResult;
}
// Only journals the removal: g_data stays set, so SendFrame still reaches the callback afterwards.
int RemoveDataCallback(int stream, WirecoreDataCallback, void *)
{
    Journal(20, {stream});
    return script.removeDataCallbackResult;
}
int Ptz(int login, int channel, int command, int v1, int v2, int v3, unsigned char stop)
{
    Journal(35, {login, channel, command, v1, v2, v3, stop});
    return 1;
}
int LanSearch(void *buffer, int size, int *length, int waitMs)
{
    Journal(37, {size, waitMs});
    const int bytes = int(script.searchRecords.size() * sizeof(WirecoreSearchRecord));
    // All or nothing: when the records do not fit, the call fails and leaves both buffer and
    // length as they were.
    if (bytes > size)
        return 0;
    if (bytes)
        memcpy(buffer, script.searchRecords.data(), size_t(bytes));
    *length = bytes;
    return 1;
}
int StartTalk(int login, WirecoreTalkCallback, void *) { Journal(38, {login}); return 300; }
int SendTalk(int talk, const char *, int length) { Journal(39, {talk, length}); return 1; }
int StopTalk(int talk) { Journal(40, {talk}); return 1; }
int KeyFrame(int login, int channel, int stream) { Journal(56, {login, channel, stream}); return 1; }
int LookupStatus(const char *name) { Journal(62, {}, name); return script.lookupStatus; }
int LookupRelease(const char *name) { Journal(63, {}, name); return 1; }
int LiveSound(int stream, int on) { Journal(67, {stream, on}); return 1; }

int PrCreate(const char *address, unsigned short port, const char *user, const char *)
{
    Journal(PR_CREATE, {port}, std::string(address) + "|" + user);
    return script.portrelayServer;
}
int PrAdd(int server, const char *id, int channel, unsigned short *port, int waitMs)
{
    Journal(PR_ADD, {server, channel, waitMs}, id);
    // A scripted failure leaves *port alone and uses up no number, so successful calls get
    // consecutive ports.
    if (script.addPortResult != 0)
        return script.addPortResult;
    *port = script.nextPort++;
    return 0;
}
void PrDelete(int server, unsigned short port) { Journal(PR_DELETE, {server, port}); }

// The cast drops the signature, so the compiler cannot notice a function put under the wrong
// ordinal or with the wrong parameters; the caller must cast back to the exact type.
template <typename F>
void Put(WirecoreProc *table, int ordinal, F fn)
{
    table[ordinal] = reinterpret_cast<WirecoreProc>(fn);
}

} // namespace

void Reset()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
    script = Script();
    g_disconnect = nullptr;
    g_message = nullptr;
    g_data = nullptr;
}

// Returns a copy, so a test can go through it while other threads go on journaling.
std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_calls;
}

std::vector<Call> CallsOf(int op)
{
    std::vector<Call> out;
    for (const Call &c : Calls())
        if (c.op == op)
            out.push_back(c);
    return out;
}

const WirecoreProc *Table(int *count)
{
    // Ordinals without a Put below, such as 16 to 18, stay null, and the count includes these
    // gaps. The table is static, so the returned pointer stays valid.
    static WirecoreProc table[WIRECORE_ORD_COUNT] = {};
    Put(table, 1, &Start);
    Put(table, 2, &End);
    Put(table, 3, &LastError);
    Put(table, 4, &ConnectTime);
    Put(table, 5, &Login);
    Put(table, 6, &Logout);
    Put(table, 7, &SetMessageCallback);
    Put(table, 8, &OpenAlarm);
    Put(table, 9, &CloseAlarm);
    Put(table, 10, &GetConfig);
    Put(table, 11, &SetConfig);
    Put(table, 12, &SetConfigLan);
    Put(table, 13, &GetList);
    Put(table, 14, &StartLive);
    Put(table, 15, &StopLive);
    Put(table, 19, &SetDataCallback);
    Put(table, 20, &RemoveDataCallback);
    Put(table, 21, &FindFiles);
    Put(table, 25, &StartPlayback);
    Put(table, 26, &StopPlayback);
    Put(table, 27, &PlaybackControl);
    Put(table, 28, &StartDownload);
    Put(table, 30, &StopDownload);
    Put(table, 36, &DeviceControl);
    Put(table, 59, &GetBlock);
    Put(table, 35, &Ptz);
    Put(table, 37, &LanSearch);
    Put(table, 38, &StartTalk);
    Put(table, 39, &SendTalk);
    Put(table, 40, &StopTalk);
    Put(table, 56, &KeyFrame);
    Put(table, 62, &LookupStatus);
    Put(table, 63, &LookupRelease);
    Put(table, 67, &LiveSound);
    *count = WIRECORE_ORD_COUNT;
    return table;
}

PortrelayApi Portrelay()
{
    PortrelayApi api;
    api.createServer = &PrCreate;
    api.addPort = &PrAdd;
    api.deletePort = &PrDelete;
    return api;
}

void SendMessage(int login, int channel, int kind, int status)
{
    // The message lives on this stack frame, so the callback must copy what it wants to keep. It
    // runs on the caller's thread, before SendMessage returns.
    const WirecoreMessage message = {channel, kind, status};
    if (g_message)
        g_message(login, &message, g_messageUser);
}

void SendDisconnect(int login, int reason, int reserved)
{
    if (g_disconnect)
        g_disconnect(login, reason, reserved, g_disconnectUser);
}

void SendFrame(int stream, int type, const unsigned char *data, int length)
{
    const WirecoreFrame frame = {type, data, length};
    WirecoreDataCallback cb;
    void *user;
    {
        // The callback is copied under the lock but called after its release: one that calls back
        // into the fake would otherwise deadlock in Journal.
        std::lock_guard<std::mutex> lock(g_lock);
        cb = g_data;
        user = g_dataUser;
    }
    if (cb)
        cb(stream, &frame, user);
}

} // namespace fake
