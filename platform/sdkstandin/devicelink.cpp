#include "devicelink.h"

#include "standinlogin.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace sdkstandin {

namespace {

constexpr int kKeepAliveMs = 2000;   // a device that stops answering counts as lost after three of these
constexpr int kLoginWaitMs = 10000;

} // namespace

void LinkSettings::SetConnectWait(uint32_t waitMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_connectWaitMs = ClampConnectWait(waitMs);
}

void LinkSettings::SetReconnect(uint32_t intervalMs, bool enabled)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Never a tight loop against a device that refuses, never so long that a retry is never seen.
    m_intervalMs = static_cast<int>(std::max(200u, std::min(intervalMs, 3600000u)));
    m_enabled = enabled;
}

int LinkSettings::ConnectWaitMs() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_connectWaitMs;
}

int LinkSettings::IntervalMs() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_intervalMs;
}

bool LinkSettings::Enabled() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_enabled;
}

std::shared_ptr<devsim::Client> NewConnection()
{
    auto client = std::make_shared<devsim::Client>();
    client->SetKeepAlive(kKeepAliveMs);
    return client;
}

std::shared_ptr<DeviceLink> DeviceLink::Create(const LoginData &data, std::shared_ptr<devsim::Client> first,
                                               const LinkSettings *settings, Resume resume)
{
    std::shared_ptr<DeviceLink> link(new DeviceLink(data, std::move(first), settings, std::move(resume)));
    link->Watch(link->m_client, link->m_generation);
    return link;
}

DeviceLink::DeviceLink(const LoginData &data, std::shared_ptr<devsim::Client> first, const LinkSettings *settings,
                       Resume resume)
    : m_data(data), m_settings(settings), m_resume(std::move(resume)), m_client(std::move(first))
{
}

DeviceLink::~DeviceLink()
{
    // Only the retry thread itself can drop the last reference while it runs.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

std::shared_ptr<devsim::Client> DeviceLink::Client() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_client;
}

bool DeviceLink::Ended() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_ending;
}

void DeviceLink::End()
{
    std::thread thread;
    std::shared_ptr<devsim::Client> trying;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ending = true;
        trying = m_trying;
        thread.swap(m_thread);
    }
    m_wake.notify_all();
    // A login under way on a device that does not answer ends now rather than at its time-out.
    if (trying)
        trying->Close();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();   // ended from what the retry thread resumes: it stops right after
        else
            thread.join();
    }
}

void DeviceLink::Watch(const std::shared_ptr<devsim::Client> &client, uint64_t generation)
{
    std::weak_ptr<DeviceLink> weak = shared_from_this();
    client->SetDisconnectHandler([weak, generation](int) {
        if (std::shared_ptr<DeviceLink> link = weak.lock()) {
            link->OnLost(generation);
            link->TellLoss(generation);
        }
    });
    // Lost before the handler was in place: the handler will not be called for it.
    if (!client->IsConnected()) {
        OnLost(generation);
        TellLoss(generation);
    }
}

void DeviceLink::SetLossNotice(std::function<void()> notice)
{
    uint64_t generation;
    bool lost;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lossNotice = std::move(notice);
        generation = m_generation;
        lost = m_lost;
    }
    if (lost)
        TellLoss(generation);
}

// After OnLost, so that a notice set meanwhile sees the loss either here or in SetLossNotice; told once either way.
void DeviceLink::TellLoss(uint64_t generation)
{
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_ending || generation != m_generation || m_toldGeneration == generation || !m_lossNotice)
            return;
        m_toldGeneration = generation;
        notice = m_lossNotice;
    }
    notice();
}

void DeviceLink::OnLost(uint64_t generation)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_ending || generation != m_generation || m_lost)
        return;
    m_lost = true;
    if (!m_settings->Enabled())
        return;   // the login stays lost
    if (m_retrying)
        return;   // the retry thread is still resuming: it sees the loss and goes round again
    if (m_thread.joinable())
        m_thread.join();   // the thread of the last outage, past its last use of the lock
    m_retrying = true;
    // The thread keeps the link alive, so that the login may go while a retry runs (the caller holds a reference).
    m_thread = std::thread(&DeviceLink::RetryLoop, shared_from_this());
}

std::shared_ptr<devsim::Client> DeviceLink::Reconnect()
{
    std::shared_ptr<devsim::Client> client = NewConnection();
    // The connection's reader thread takes the name of the thread that starts it: not the retry thread's.
    pthread_setname_np(pthread_self(), m_readerName);
    const int connected = client->Connect(m_data.address, m_data.port, m_settings->ConnectWaitMs());
    pthread_setname_np(pthread_self(), kRetryThreadName);
    if (connected != devsim::Ok)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_ending)
            return nullptr;
        m_trying = client;
    }
    devsim::DeviceInfo info;
    const int rc = client->Login(m_data.make, m_data.user, m_data.password, &info, kLoginWaitMs);
    std::lock_guard<std::mutex> g(m_lock);
    m_trying.reset();
    if (rc != devsim::Ok || m_ending) {
        client->Close();
        return nullptr;
    }
    return client;
}

// The retry thread of one outage: it ends once the login runs again with everything resumed, at End(), or when
// reconnecting is switched off.
void DeviceLink::RetryLoop()
{
    pthread_getname_np(pthread_self(), m_readerName, sizeof m_readerName);
    pthread_setname_np(pthread_self(), kRetryThreadName);
    std::shared_ptr<devsim::Client> lost = Client();
    for (;;) {
        // Closed here rather than on its reader thread, which reported the loss.
        if (lost)
            lost->Close();
        lost.reset();
        {
            std::unique_lock<std::mutex> g(m_lock);
            const auto interval = std::chrono::milliseconds(m_settings->IntervalMs());
            if (m_wake.wait_for(g, interval, [this] { return m_ending; }) || !m_settings->Enabled()) {
                m_retrying = false;
                return;
            }
        }
        std::shared_ptr<devsim::Client> client = Reconnect();
        if (!client)
            continue;
        uint64_t generation;
        {
            std::lock_guard<std::mutex> g(m_lock);
            lost = m_client;
            m_client = client;
            generation = ++m_generation;
            m_lost = false;
        }
        lost->Close();
        lost.reset();
        Watch(client, generation);
        const bool wanted = m_resume(client);
        std::lock_guard<std::mutex> g(m_lock);
        if (!wanted)
            m_ending = true;
        if (m_ending || !m_lost) {
            m_retrying = false;
            return;
        }
        lost = m_client;   // lost again while resuming
    }
}

int Session::Open(const std::shared_ptr<devsim::Client> &on, const Opener &open)
{
    std::lock_guard<std::mutex> g(runLock);
    return OpenLocked(on, open);
}

int Session::Reopen(const std::shared_ptr<devsim::Client> &on, const Opener &open)
{
    std::lock_guard<std::mutex> g(runLock);
    if (closed || !client || client == on)
        return devsim::Ok;
    return OpenLocked(on, open);
}

int Session::OpenLocked(const std::shared_ptr<devsim::Client> &on, const Opener &open)
{
    int newId = 0;
    const int rc = open(*on, &newId);
    if (rc == devsim::Ok) {
        client = on;
        id = newId;
    }
    return rc;
}

std::shared_ptr<devsim::Client> Session::Close(int *closedId)
{
    std::lock_guard<std::mutex> g(runLock);
    closed = true;
    *closedId = id;
    return client;
}

std::shared_ptr<devsim::Client> Session::Current(int *currentId)
{
    std::lock_guard<std::mutex> g(runLock);
    *currentId = id;
    return client;
}

} // namespace sdkstandin
