// The devsim client library: what every SDK stand-in (Wirecore, the Hikvision-, TEKSDK- and Dahua-style stand-ins)
// uses to reach a simulated device. Plain C++ and POSIX sockets, no Qt, so it links into any stand-in library.
//
// What callers rely on:
// - Only loopback addresses (127.0.0.0/8) are reached; any other address gives AddressRefused, nothing is sent.
// - Every request waits for its reply up to its timeout (<= 0 means 5000 ms) and returns a devsim::Result.
// - Handlers (frames, events, talk echo, playback data, disconnect) run on the connection's own reader thread, never
//   while the library holds a lock. Once StopStream / Unsubscribe / StopTalk / StopPlayback / Close /
//   SetDisconnectHandler(nullptr) has returned, the handler it removed is not called again (when such a call is made
//   from inside a handler, it returns without waiting for that handler to finish).
// - The disconnect handler is called once, when the device drops the connection, refuses it, or (with a keep-alive
//   set) stops answering; never after Close() or Logout().
// - All members are thread-safe. A request made from inside a handler of the same client returns Busy at once (its
//   reply could only be read by the thread that runs the handler); a stop made there (StopStream, Unsubscribe,
//   StopTalk, StopPlayback) is sent without waiting for its reply; Close() from a handler is fine.
#ifndef DEVSIMCLIENT_H
#define DEVSIMCLIENT_H

#include "devsimproto.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

struct Record {
    int32_t channel = 0;
    int32_t type = 0;
    int64_t start = 0;
    int64_t end = 0;
    int32_t size = 0;
    std::string name;
};

struct SearchResult {
    std::string make;
    std::string address;
    int port = 0;
    std::string mac;
    DeviceInfo info;
};

class Client {
public:
    using FrameFn = std::function<void(int streamId, int frameType, int64_t timestampMs, const uint8_t *data,
                                       size_t length)>;
    using EventFn = std::function<void(int channel, int kind, bool active)>;
    using TalkFn = std::function<void(int talkId, const uint8_t *data, size_t length)>;
    using PlayDataFn = std::function<void(int playId, int frameType, const uint8_t *data, size_t length)>;
    using PlayPosFn = std::function<void(int playId, int total, int position)>;
    using DisconnectFn = std::function<void(int reason)>; // reason: Disconnected or Timeout

    Client();
    ~Client(); // closes
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Idle time after which a Ping is sent; with no data for 3 intervals the connection counts as lost.
    // 0 (default) turns it off. Set before Connect.
    void SetKeepAlive(int intervalMs);
    void SetDisconnectHandler(DisconnectFn fn);

    // One connection per Client: a second Connect (also after Close) gives Busy. ConnectFailed: refused (nothing
    // listens at the port); ConnectTimeout: nothing answered the connect within the wait; NoResources: no socket or
    // no reader thread could be had (the client may connect again once there is room).
    int Connect(const std::string &address, int port, int timeoutMs);
    int Login(const std::string &make, const std::string &user, const std::string &password, DeviceInfo *info,
              int timeoutMs);
    int Logout(int timeoutMs); // sends Logout, then closes
    void Close();
    // The first half of Close, which waits for nothing: whatever waits on the connection returns. Many connections
    // shut first and closed afterwards end side by side, not one after another.
    void Shut();
    bool IsConnected() const;

    int StartStream(int channel, int stream, FrameFn fn, int *streamId, int timeoutMs);
    int StopStream(int streamId, int timeoutMs);
    int RequestKeyFrame(int channel, int stream, int timeoutMs);
    int SetSound(int streamId, bool on, int timeoutMs);

    int GetConfig(const std::string &key, int channel, std::vector<uint8_t> *value, int timeoutMs);
    int SetConfig(const std::string &key, int channel, const void *data, size_t length, int timeoutMs);

    int SendPtz(int channel, int command, int v1, int v2, int v3, int stop, int presetOp, int preset, int timeoutMs);
    int ListPresets(int channel, std::vector<int> *presets, int timeoutMs);
    int EditTour(int channel, int tour, int op, int point, int value, int timeoutMs);
    int ListTour(int channel, int tour, std::vector<TourPoint> *points, int timeoutMs);

    int Subscribe(EventFn fn, int timeoutMs);
    int Unsubscribe(int timeoutMs);
    // A round trip: when it returns, whatever the device sent before its answer (the alarms it tells once
    // subscribed) has been handed to the handlers.
    int RoundTrip(int timeoutMs);

    int StartTalk(TalkFn fn, int *talkId, int timeoutMs);
    int SendTalk(int talkId, const void *data, size_t length);
    int StopTalk(int talkId, int timeoutMs);

    int FindRecords(int channel, int type, int64_t start, int64_t end, int max, std::vector<Record> *records,
                    int timeoutMs);
    int StartPlayback(int channel, int64_t start, int64_t end, const std::string &fileName, PlayDataFn dataFn,
                      PlayPosFn posFn, int *playId, int *total, int timeoutMs);
    int StopPlayback(int playId, int timeoutMs);
    int ControlPlayback(int playId, int code, int value, int timeoutMs);
    int GetPicture(const std::string &name, std::vector<uint8_t> *jpeg, int timeoutMs);

    int DeviceControl(int value, int timeoutMs);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

// The UDP search port of devsim: $DEVSIM_SEARCH_PORT, else kDefaultSearchPort.
constexpr int kDefaultSearchPort = 37810;
int SearchPort();

// Asks every simulated device of the make (empty: all) and collects the answers for up to waitMs.
int LanSearch(const std::string &make, int waitMs, std::vector<SearchResult> *results);
// Gives the device with that MAC a new loopback address and port and keeps the block as its "net" configuration.
int LanSetNet(const std::string &make, const std::string &mac, const std::string &address, int port,
              const std::vector<uint8_t> &block, int waitMs);

} // namespace devsim

#endif // DEVSIMCLIENT_H
