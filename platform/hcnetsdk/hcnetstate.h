// Inner state of the HCNetSDK stand-in: the tables of logins, streams, alarm
// channels and talks, each entry holding the devsim connection it runs on.
#ifndef HCNETSTATE_H
#define HCNETSTATE_H

#include "devsimclient.h"
#include "hcnetsdk.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace hcnet {

struct Login {
    std::shared_ptr<devsim::Client> client;
    std::string address;
    devsim::DeviceInfo info;
};

struct Stream {
    std::shared_ptr<Login> login;
    int streamId = 0;
    int channel = 0;                 // devsim channel
    std::mutex lock;                 // guards the data callback
    HcRealDataCallback callback = nullptr;
    void *user = nullptr;
};

struct AlarmChannel {
    std::shared_ptr<Login> login;
    std::mutex lock;
    std::map<int, std::set<int>> active;   // devsim event kind -> channels on
};

struct Talk {
    std::shared_ptr<Login> login;
    int talkId = 0;
};

struct State {
    std::mutex lock;
    bool initialised = false;
    int connectWaitMs = 3000;
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    std::map<int, std::shared_ptr<AlarmChannel>> alarms;
    std::map<int, std::shared_ptr<Talk>> talks;
    HcMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
};

State &Sdk();
void SetError(uint32_t code);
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
std::shared_ptr<Login> FindLogin(int login);
std::shared_ptr<Stream> FindStream(int stream);

} // namespace hcnet

#endif
