// Inner state of the dhnetsdk stand-in: logins, streams, talks and searches, each entry holding what it runs on.
#ifndef DHSTATE_H
#define DHSTATE_H

#include "devsimclient.h"
#include "loginsunderway.h"
#include "dhnetsdk.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dh {

struct Login {
    std::shared_ptr<devsim::Client> client;
    std::string address;
    int port = 0;
    devsim::DeviceInfo info;
    std::mutex lock;                            // guards the listening flag and the alarm state
    bool listening = false;
    std::map<int, std::set<int>> active;        // devsim event kind -> channels on
    DhTalkEncode talkEncode = {};
    int keepAliveAcks = 0;
};

struct Stream {
    std::shared_ptr<Login> login;
    int streamId = 0;
    std::recursive_mutex lock;                  // held while the data callback runs; guards the frame facts
    DhDataCallback callback = nullptr;
    void *user = nullptr;
    int width = 0;
    int height = 0;
    int frameRate = 25;
    int64_t lastVideoMs = -1;
};

// A playback (ordinals 91, 92) or a picture download (32).
struct Playback {
    std::shared_ptr<Login> login;
    int playId = 0;                             // devsim's, for a playback
    std::recursive_mutex lock;                  // held while a callback runs; guards what follows
    DhDataCallback data = nullptr;
    void *dataUser = nullptr;
    DhPosCallback position = nullptr;
    void *positionUser = nullptr;
    bool ready = false;                         // the start has returned: data may go out
    std::vector<std::vector<uint8_t>> pending;  // packets that came before
    int width = 0;
    int height = 0;
    int64_t frames = 0;
    int64_t startTime = 0;                      // of the recording, for the frame times
    int total = 0;                              // devsim's total bytes
    int seconds = 0;
    std::thread worker;                         // a picture download's
    ~Playback()
    {
        if (worker.joinable())
            worker.join();
    }
};

struct Talk {
    std::shared_ptr<Login> login;
    int talkId = 0;
};

struct Search {
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct State {
    std::mutex lock;
    bool initialised = false;
    sdkstandin::LoginsUnderWay underWay;
    DhDisconnectCallback disconnect = nullptr;
    void *disconnectUser = nullptr;
    DhMessageCallback message = nullptr;
    void *messageUser = nullptr;
    DhNetTiming timing = {};
    int nextHandle = 1;
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    std::map<int, std::shared_ptr<Talk>> talks;
    std::map<int, std::shared_ptr<Search>> searches;
    std::map<int, std::shared_ptr<Playback>> playbacks;
};

State &Sdk();
void SetError(uint32_t code);
uint32_t ErrorOf(int result);
int NewHandle();                                  // under Sdk().lock
std::shared_ptr<Login> FindLogin(int login);      // null with DH_ERR_HANDLE

// The entry of a handle in one of the tables, under the state lock; null (with DH_ERR_HANDLE) for an unknown
// handle. take also removes it.
template <typename T>
std::shared_ptr<T> FindEntry(std::map<int, std::shared_ptr<T>> &table, int handle, bool take = false)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    auto it = table.find(handle);
    if (it == table.end()) {
        SetError(DH_ERR_HANDLE);
        return nullptr;
    }
    std::shared_ptr<T> entry = it->second;
    if (take)
        table.erase(it);
    return entry;
}

// devsim's record types (1 alarm, 2 motion, 3 scheduled, 4 manual, pictures) as the SDK's, and back for a query.
inline int SdkRecordType(int devsimType)
{
    switch (devsimType) {
    case 1: return DH_RECORD_ALARM;
    case 2: return DH_RECORD_MOTION;
    case 3: return DH_RECORD_NORMAL;
    case 4: return DH_RECORD_CARD;
    case 5: return DH_RECORD_PICTURE;
    default: return DH_RECORD_NORMAL;
    }
}

// Text into a fixed field, cut to leave the ending zero, the rest of the field cleared.
void CopyText(char *out, size_t size, const std::string &text);

// Width and height from the sequence parameter set in an H.264 access unit; false when none is there or it cannot
// be read.
bool ReadH264Size(const uint8_t *data, size_t length, int *width, int *height);

} // namespace dh

#endif
