// Inner state of the HCNetSDK stand-in: the tables of logins, streams, alarm
// channels and talks, each entry holding the devsim connection it runs on.
#ifndef HCNETSTATE_H
#define HCNETSTATE_H

#include "devicelink.h"
#include "devsimclient.h"
#include "loginsunderway.h"
#include "hcnetsdk.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hcnet {

struct Login {
    std::shared_ptr<sdkstandin::DeviceLink> link;   // the connection, made again after a loss
    std::string address;
    devsim::DeviceInfo info;
    std::mutex filesLock;
    std::map<std::string, int> fileChannels;   // devsim channel of each file a search listed

    std::shared_ptr<devsim::Client> Client() const { return link->Client(); }
};

struct Stream {
    std::shared_ptr<Login> login;
    sdkstandin::Session session;     // devsim's stream, opened again after a reconnect
    int handle = -1;
    int channel = 0;                 // devsim channel
    int sub = 0;                     // 1: the sub stream
    std::mutex lock;                 // guards the data callback
    HcRealDataCallback callback = nullptr;
    void *user = nullptr;
};

struct AlarmChannel {
    std::shared_ptr<Login> login;
    sdkstandin::Session session;     // devsim's subscription
    std::mutex lock;
    std::map<int, std::set<int>> active;   // devsim event kind -> channels on
};

struct Talk {
    std::shared_ptr<Login> login;
    sdkstandin::Session session;     // devsim's talk
    int handle = -1;
    HcVoiceCallback callback = nullptr;
    void *user = nullptr;
};

// A search: the device's answer arrives on a thread of its own.
struct Find {
    std::shared_ptr<Login> login;
    std::thread worker;
    std::mutex lock;
    bool pending = true;
    int result = 0;                  // devsim result once answered
    std::vector<devsim::Record> records;
    size_t next = 0;
    ~Find()
    {
        if (worker.joinable())
            worker.join();
    }
};

// A playback or download, over one devsim playback.
struct Playback {
    std::shared_ptr<Login> login;
    std::shared_ptr<devsim::Client> client;   // the connection it was started on (not resumed)
    int playId = 0;
    int total = 0;                   // devsim's total (bytes)
    bool download = false;
    std::mutex lock;                 // guards everything below
    bool started = false;            // HC_PLAY_START given
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> held;   // data before the start
    HcPlayDataCallback callback = nullptr;
    void *user = nullptr;
    FILE *file = nullptr;
    int percent = 0;                 // download position
};

struct State {
    std::mutex lock;
    bool initialised = false;
    sdkstandin::LinkSettings link;   // connect wait and reconnect
    sdkstandin::LoginsUnderWay underWay;
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    std::map<int, std::shared_ptr<AlarmChannel>> alarms;
    std::map<int, std::shared_ptr<Talk>> talks;
    std::map<int, std::shared_ptr<Find>> finds;
    std::map<int, std::shared_ptr<Playback>> playbacks;   // playbacks and downloads
    HcMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
    HcExceptionCallback exceptionCallback = nullptr;
    void *exceptionUser = nullptr;
};

State &Sdk();
void SetError(uint32_t code);
// Opens on the connection again what ran on the login (streams, alarm channels, talks) and is not there yet.
sdkstandin::DeviceLink::Resumed ResumeLogin(const std::weak_ptr<Login> &login,
                                            const std::shared_ptr<devsim::Client> &client);
// devsim's stream, subscription and talk of an entry, opened on a connection.
int OpenStream(const std::shared_ptr<Stream> &stream, devsim::Client &client, int *id,
               int waitMs = sdkstandin::kOpenWaitMs);
int OpenAlarm(const std::shared_ptr<AlarmChannel> &alarm, devsim::Client &client, int *id,
              int waitMs = sdkstandin::kOpenWaitMs);
int OpenTalk(const std::shared_ptr<Talk> &talk, devsim::Client &client, int *id, int waitMs = sdkstandin::kOpenWaitMs);
// Waits for the searches and closes the download files of entries taken
// out of the tables (their connections already closed).
void EndRecordings(std::map<int, std::shared_ptr<Find>> &finds, std::map<int, std::shared_ptr<Playback>> &playbacks);
// Has the exception callback told of each loss of the login's connection (the login is in the table).
void WatchLoss(const std::shared_ptr<Login> &login);
// HC error code of a devsim result.
uint32_t ErrorOf(int result);
// The lowest number not used in the table.
template <typename T>
int FreeNumber(const std::map<int, T> &table)
{
    int n = 0;
    for (const auto &entry : table) {
        if (entry.first != n)
            break;
        ++n;
    }
    return n;
}
// devsim channel of the make's channel number on that device; -1 when none.
int DevsimChannel(const devsim::DeviceInfo &info, int sdkChannel);

// Table operations under the state lock. Find and Take answer null (with a
// parameter error) for an unknown handle; Take also removes the entry.
template <typename T>
std::shared_ptr<T> FindEntry(std::map<int, std::shared_ptr<T>> &table, int handle, bool take = false)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    auto it = table.find(handle);
    if (it == table.end()) {
        SetError(HC_PARAMETER_ERROR);
        return nullptr;
    }
    std::shared_ptr<T> entry = it->second;
    if (take)
        table.erase(it);
    return entry;
}
template <typename T>
std::shared_ptr<T> TakeEntry(std::map<int, std::shared_ptr<T>> &table, int handle)
{
    return FindEntry(table, handle, true);
}
// Enters the entry under the lowest free number and returns that number.
template <typename T>
int AddEntry(std::map<int, std::shared_ptr<T>> &table, const std::shared_ptr<T> &entry)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    const int handle = FreeNumber(table);
    table[handle] = entry;
    return handle;
}
// Removes an entry whose opening failed, keeping the error of that failure.
template <typename T>
void DropEntry(std::map<int, std::shared_ptr<T>> &table, int handle, int result)
{
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        table.erase(handle);
    }
    SetError(ErrorOf(result));
}

} // namespace hcnet

#endif
