// Inner state of the TEKSDK stand-in: logins and streams, each holding the
// devsim connection it runs on, and the test switches.
#ifndef TEKSTATE_H
#define TEKSTATE_H

#include "devicelink.h"
#include "devsimclient.h"
#include "loginsunderway.h"
#include "rtppacketiser.h"
#include "teksdk.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tek {

struct Switches {
    int login = 0;        // 0: answer normally
    int reorder = 0;
    int drop = 0;
    int dup = 0;
    int mtu = 1200;
};

struct Login {
    std::shared_ptr<sdkstandin::DeviceLink> link;   // the connection, made again after a loss
    devsim::DeviceInfo info;

    std::shared_ptr<devsim::Client> Client() const { return link->Client(); }
};

struct Stream {
    std::shared_ptr<Login> login;
    sdkstandin::Session session;     // devsim's stream, opened again after a reconnect
    int handle = -1;
    int channel = 0;                 // devsim channel
    int sub = 0;                     // 1: the sub stream
    Switches switches;
    std::mutex lock;                 // guards the data callback
    TekDataCallback callback = nullptr;
    void *user = nullptr;
    // Used on the stream's devsim thread only (one connection's reader after another).
    std::unique_ptr<CRtpPacketiser> packetiser;
    bool headerSent = false;
    bool started = false;
    long frames = 0;
    long packets = 0;
    std::vector<std::vector<uint8_t>> held;   // a reorder window being filled
};

struct State {
    std::mutex lock;
    bool initialised = false;
    sdkstandin::LinkSettings link;   // connect wait and reconnect
    sdkstandin::LoginsUnderWay underWay;
    Switches switches;
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    TekMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
};

State &Sdk();
// The entry of the handle, or null.
template <typename T>
std::shared_ptr<T> Find(std::map<int, std::shared_ptr<T>> &table, int handle, bool take = false)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    auto it = table.find(handle);
    if (it == table.end())
        return nullptr;
    std::shared_ptr<T> entry = it->second;
    if (take)
        table.erase(it);
    return entry;
}
// The lowest number >= 0 not in the table (call under the state lock).
template <typename T>
int FreeNumber(const std::map<int, T> &table)
{
    int n = 0;
    while (table.count(n))
        ++n;
    return n;
}

// devsim's stream of an entry, opened on a connection.
int OpenStream(const std::shared_ptr<Stream> &stream, devsim::Client &client, int *id,
               int waitMs = sdkstandin::kOpenWaitMs);
// Opens on the connection again the streams that ran on the login and are not there yet.
sdkstandin::DeviceLink::Resumed ResumeLogin(const std::weak_ptr<Login> &login,
                                            const std::shared_ptr<devsim::Client> &client);

// Has the message callback told of each loss of the login's connection (the login is in the table).
void WatchLoss(const std::shared_ptr<Login> &login);

// A devsim frame of a stream as TEKSDK data blocks to the stream's callback.
void DeliverFrame(Stream &stream, int frameType, int64_t timestampMs, const uint8_t *data, size_t length);

} // namespace tek

#endif
