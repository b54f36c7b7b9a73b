// A login's connection to its device, kept up the way the makers' SDKs keep it
// when the caller asks them to reconnect: once the connection is lost (the
// device closed it, stopped answering or a read failed) a retry thread waits
// the reconnect interval, connects and logs in again with the login's own
// data, and hands the new connection to the SDK, which opens again on it
// every stream, alarm channel and talk that ran on the login (Session below),
// so that their callbacks get data again on the same handles. What does not
// open again (the device busy or late) is tried again each interval on the
// connection until it runs or is stopped. The retries go on while the device
// stays away and end at End() (logout, clean-up), which returns within a few
// seconds whatever the retry is waiting for, and leaves no thread behind.
#pragma once

#include "devsimclient.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sdkstandin {

// The name of a retry thread, as the system shows it.
constexpr const char *kRetryThreadName = "sdk-relogin";
// How long a stream, alarm channel or talk waits for the device when it is opened, and when it is opened again
// after a reconnect (one not answered by then is tried again at the next interval).
constexpr int kOpenWaitMs = 5000;
constexpr int kReopenWaitMs = 2000;
// How long a stop or logout waits for the device's answer: what it ends has ended on this side already.
constexpr int kStopWaitMs = 2000;

// The connect and reconnect set-up of one SDK (its SetConnectTime and SetReconnect calls).
class LinkSettings
{
public:
    void SetConnectWait(uint32_t waitMs);
    void SetReconnect(uint32_t intervalMs, bool enabled);
    int ConnectWaitMs() const;
    int IntervalMs() const;
    bool Enabled() const;

private:
    mutable std::mutex m_lock;
    int m_connectWaitMs = 3000;
    int m_intervalMs = 30000;
    bool m_enabled = true;
};

// What a login was made with, to make it again.
struct LoginData {
    std::string make;
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
};

// A new devsim connection as the SDKs use it: it notices a device that stops answering.
std::shared_ptr<devsim::Client> NewConnection();

class DeviceLink : public std::enable_shared_from_this<DeviceLink>
{
public:
    // What a resume came to: everything runs again, something is to be tried again, or the login is gone.
    enum class Resumed { All, Partly, Gone };
    // Opens everything of the login again on the new connection (what already runs there is left as it is).
    using Resume = std::function<Resumed(const std::shared_ptr<devsim::Client> &client)>;

    // first: the connection the login was made on (logged in). The settings outlive the link.
    static std::shared_ptr<DeviceLink> Create(const LoginData &data, std::shared_ptr<devsim::Client> first,
                                              const LinkSettings *settings, Resume resume);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // The connection the login runs on now (the lost one until another is made).
    std::shared_ptr<devsim::Client> Client() const;
    // Stops the retries and waits for them; nothing is opened again after it. A connection being made is cut off
    // at once, one being resumed on a device that stops answering after a short grace. Any number of callers at
    // once. The current connection is left to the caller (to log out or close).
    void End();
    bool Ended() const;
    // The SDK's own notice of a lost connection: called once for each connection lost while the link runs (a loss
    // before it was set is told at once), on the thread that noticed it, with no lock held. It must not end the
    // link (log out, clean up) from there.
    void SetLossNotice(std::function<void()> notice);

private:
    DeviceLink(const LoginData &data, std::shared_ptr<devsim::Client> first, const LinkSettings *settings,
               Resume resume);
    void Watch(const std::shared_ptr<devsim::Client> &client, uint64_t generation);
    void OnLost(uint64_t generation);
    void TellLoss(uint64_t generation);
    void RetryLoop();
    // One try: connect and log in; the connection when it worked.
    std::shared_ptr<devsim::Client> Reconnect();
    // Waits the reconnect interval; false when the retries are to end.
    bool WaitInterval();
    void Finish();   // the retry thread's last act: no longer retrying

    const LoginData m_data;
    const LinkSettings *const m_settings;
    const Resume m_resume;

    mutable std::mutex m_lock;   // guards everything below
    std::condition_variable m_wake;             // an end asked for; the retry thread done
    std::shared_ptr<devsim::Client> m_client;
    std::shared_ptr<devsim::Client> m_trying;   // the connection a retry is making
    uint64_t m_generation = 1;                  // of m_client
    bool m_lost = false;
    bool m_retrying = false;
    bool m_resuming = false;                    // the retry thread is opening the login's sessions on m_client
    bool m_ending = false;
    std::thread m_thread;
    std::function<void()> m_lossNotice;
    uint64_t m_toldGeneration = 0;              // the last connection whose loss was told
    char m_readerName[16] = {};   // the name the retry thread was started with (used on the retry thread only)
};

// One stream, alarm channel or talk open on a login, opened again on each new connection of it. Its run lock
// keeps an open, a reopen and the close of one session apart, so that nothing runs once the close has returned.
struct Session {
    std::mutex runLock;
    bool closed = false;
    std::shared_ptr<devsim::Client> client;   // the connection it runs on
    int id = 0;                               // devsim's id on that connection

    // Opens it on the connection: open(client, &id) gives a devsim result.
    using Opener = std::function<int(devsim::Client &client, int *id)>;
    int Open(const std::shared_ptr<devsim::Client> &on, const Opener &open);
    // Opens it again on a new connection unless closed or already there; the devsim result.
    int Reopen(const std::shared_ptr<devsim::Client> &on, const Opener &open);
    // Marks it closed; the connection and id to stop it on (the connection null when it never opened).
    std::shared_ptr<devsim::Client> Close(int *id);
    // The connection and id it runs on now.
    std::shared_ptr<devsim::Client> Current(int *id);

private:
    int OpenLocked(const std::shared_ptr<devsim::Client> &on, const Opener &open);
};

} // namespace sdkstandin
