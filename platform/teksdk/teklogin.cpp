// Set-up, switches, login and logout, and key frames of the TEKSDK stand-in.
#include "standinlogin.h"
#include "tekstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tek {

State &Sdk()
{
    // Kept until the process ends: a retry thread may still be making a login again when the process exits.
    static State *state = new State;
    return *state;
}

} // namespace tek

using namespace tek;
using namespace sdkstandin;

namespace {

// One value per thread, so a login failing on one thread does not overwrite the reason another is
// about to read. In this file only TEK_Login changes it.
thread_local uint32_t t_lastError = TEK_ERR_NONE;

// -1, with the reason the calling thread's TEK_GetLastError gives.
int LoginFailed(uint32_t reason)
{
    t_lastError = reason;
    return -1;
}

uint32_t LoginErrorOf(int result)
{
    switch (result) {
    case devsim::BadPassword: return TEK_ERR_PASSWORD;
    case devsim::ConnectFailed:
    case devsim::AddressRefused: return TEK_ERR_CONNECT;
    case devsim::Timeout:
    case devsim::ConnectTimeout: return TEK_ERR_TIMEOUT;
    case devsim::Disconnected: return TEK_ERR_DISCONNECTED;
    case devsim::NoResources: return TEK_ERR_RESOURCES;
    default: return TEK_ERR_DEVICE;
    }
}

} // namespace

uint32_t TEK_GetLastError()
{
    return t_lastError;
}

TEK_BOOL TEK_Init()
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().initialised = true;
    return 1;
}

TEK_BOOL TEK_Cleanup()
{
    // The tables are emptied into these locals under the lock, and the connections are closed
    // after its release. Closing waits for a connection's reader, and a loss notice takes the same
    // lock, so closing while holding it could deadlock.
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        if (!Sdk().initialised)
            return 0;
        Sdk().initialised = false;
        logins.swap(Sdk().logins);
        streams.swap(Sdk().streams);
        Sdk().messageCallback = nullptr;
        Sdk().messageUser = nullptr;
    }
    // Closing a connection ends every stream on it; no data is delivered afterwards. A login being made again
    // stops first, and one being made now fails at once.
    Sdk().underWay.CutOff();
    for (auto &entry : logins) {
        entry.second->link->End();
        entry.second->Client()->Close();
    }
    // A stream keeps its own reference to its login, so this also reaches logins that are no
    // longer in the table. For a login found in both, End and Close run twice.
    for (auto &entry : streams) {
        entry.second->login->link->End();
        entry.second->login->Client()->Close();
    }
    return 1;
}

// The second argument is ignored. The wait is read when a login starts, so a change does not touch
// a connect already under way.
TEK_BOOL TEK_SetConnectTime(uint32_t waitMs, uint32_t)
{
    Sdk().link.SetConnectWait(waitMs);
    return 1;
}

TEK_BOOL TEK_SetReconnect(uint32_t intervalMs, TEK_BOOL enable)
{
    Sdk().link.SetReconnect(intervalMs, enable != 0);
    return 1;
}

void TEKSIM_SetSwitches(const char *text)
{
    // Starts from the defaults, so a switch the text does not name is reset rather than kept.
    // "drop=3,mtu=50" gives drop 3 and mtu 100, the lowest allowed, with the rest at their
    // defaults. Items without '=' and unknown names are skipped, and a value that is no number
    // counts as 0.
    Switches switches;
    std::string spec = text ? text : "";
    std::replace(spec.begin(), spec.end(), ',', ' ');
    std::istringstream in(spec);
    std::string item;
    while (in >> item) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = item.substr(0, eq);
        const int value = std::atoi(item.c_str() + eq + 1);
        if (name == "login" && (value == -1 || value == -2))
            switches.login = value;
        else if (name == "reorder")
            switches.reorder = std::max(0, std::min(value, 64));
        else if (name == "drop")
            switches.drop = std::max(0, value);
        else if (name == "dup")
            switches.dup = std::max(0, value);
        else if (name == "mtu")
            switches.mtu = std::max(100, std::min(value, 8000));
    }
    // The text is parsed before the lock is taken, and the finished set replaces the old one in
    // one step, so no reader holding the lock sees half of it.
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().switches = switches;
}

int TEK_Login(const char *address, uint16_t port, const char *user, const char *password, TekDeviceRecord *device)
{
    int answer;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        if (!Sdk().initialised)
            return LoginFailed(TEK_ERR_NOT_INIT);
        answer = Sdk().switches.login;
        if (answer == -2 && Sdk().logins.count(-2))
            return LoginFailed(TEK_ERR_DEVICE);   // one such login at a time
    }
    // Comes before the argument check, so with this switch even null arguments give
    // TEK_ERR_DEVICE.
    if (answer == -1)
        return LoginFailed(TEK_ERR_DEVICE);
    if (!address || !user || !password || !device)
        return LoginFailed(TEK_ERR_ARGUMENT);
    auto login = std::make_shared<Login>();
    std::shared_ptr<devsim::Client> client = NewConnection();
    // Registered before the connect, so that a clean-up can shut the connection while this thread
    // still waits on it. The entry is removed when the function returns, on success and failure
    // alike.
    LoginsUnderWay::Entry underWay(Sdk().underWay, client);
    // The connect wait is at least 3000 ms here: a setting of 500 is raised to 3000, while 10000
    // stands.
    const int rc = ConnectAndLogin(*client, "spruce", address, port, user, password,
                                   std::max(Sdk().link.ConnectWaitMs(), 3000), &login->info);
    if (rc != devsim::Ok)
        return LoginFailed(LoginErrorOf(rc));
    // The login holds the link and the link is given this callback, so a strong reference in it
    // could keep the login alive for good.
    std::weak_ptr<Login> weak = login;
    login->link = DeviceLink::Create({"spruce", address, port, user, password}, client, &Sdk().link,
                                     [weak](const std::shared_ptr<devsim::Client> &on) { return ResumeLogin(weak, on); });
    t_lastError = TEK_ERR_NONE;
    std::memset(device, 0, sizeof *device);
    // Copies at most 47 characters; the memset above has already put the terminating zero in the
    // last byte.
    std::strncpy(device->serial, login->info.serial.c_str(), sizeof device->serial - 1);
    device->alarmInputs = ClampByte(login->info.alarmInputs);
    device->alarmOutputs = ClampByte(login->info.alarmOutputs);
    device->diskCount = ClampByte(login->info.disks);
    device->deviceKind = static_cast<uint8_t>(KindCode(login->info.kind));
    // The record's byte stops at 255, so 200 channels and 100 IP channels show as 255, while
    // login->info keeps the full counts for later channel checks.
    device->channels = ClampByte(login->info.channels + login->info.ipChannels);
    int handle = -1;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        // A clean-up meanwhile cut the login off: it fails, whatever the device answered.
        if (Sdk().initialised && underWay.Stands()) {
            handle = answer == -2 ? -2 : FreeNumber(Sdk().logins);
            Sdk().logins[handle] = login;
        }
    }
    if (handle == -1) {
        // This login never reached the table, so no clean-up will find it there; its link and
        // connection have to be ended here.
        login->link->End();
        client->Close();
        return LoginFailed(TEK_ERR_NOT_INIT);
    }
    // Done once the login is in the table, because the loss notice looks up the handle there and
    // tells nothing when it finds none.
    WatchLoss(login);
    return handle;
}

TEK_BOOL TEK_Logout(int login)
{
    std::shared_ptr<Login> entry = Find(Sdk().logins, login, true);
    if (!entry)
        return 0;
    // The link ends before the connection, as in TEK_Cleanup, so that a login being made again
    // stops first. The answer is 1 whatever the device says to the logout.
    entry->link->End();
    entry->Client()->Logout(kStopWaitMs);
    return 1;
}

namespace {

TEK_BOOL KeyFrame(int login, int channel, int stream)
{
    std::shared_ptr<Login> entry = Find(Sdk().logins, login);
    // Channels count from 0 here, unlike in the PTZ calls: with 4 channels and 2 IP channels, 0 to
    // 5 are accepted.
    if (!entry || channel < 0 || channel >= entry->info.channels + entry->info.ipChannels)
        return 0;
    return entry->Client()->RequestKeyFrame(channel, stream, 5000) == devsim::Ok;
}

} // namespace

TEK_BOOL TEK_MakeKeyFrame(int login, int channel)
{
    return KeyFrame(login, channel, 0);
}

TEK_BOOL TEK_MakeKeyFrameSub(int login, int channel)
{
    return KeyFrame(login, channel, 1);
}
