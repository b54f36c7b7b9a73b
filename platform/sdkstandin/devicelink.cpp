#include "devicelink.h"

#include "standinlogin.h"
#include "threadstart.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace sdkstandin {

namespace {

constexpr int kKeepAliveMs = 2000;   // a device that stops answering counts as lost after three of these
constexpr int kLoginWaitMs = 10000;
// How long an end waits for a resume under way before it cuts its connection off.
constexpr int kEndGraceMs = 1000;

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
    std::shared_ptr<devsim::Client> trying;
    std::unique_lock<std::mutex> g(m_lock);
    m_ending = true;
    trying = m_trying;
    // Ended from what the retry thread resumes: it stops right after, and the last reference joins or detaches it.
    const bool onRetryThread = m_thread.get_id() == std::this_thread::get_id();
    g.unlock();
    m_wake.notify_all();
    // A login under way on a device that does not answer ends now rather than at its time-out.
    if (trying)
        trying->Close();
    if (onRetryThread)
        return;
    g.lock();
    auto done = [this] { return !m_retrying; };
    if (!m_wake.wait_for(g, std::chrono::milliseconds(kEndGraceMs), done)) {
        // Still opening the login's sessions on a device that answers late or not at all: cut it off, so that
        // every request it waits for fails at once.
        std::shared_ptr<devsim::Client> resuming = m_resuming ? m_client : nullptr;
        g.unlock();
        if (resuming)
            resuming->Close();
        g.lock();
        m_wake.wait(g, done);
    }
    std::thread thread;
    thread.swap(m_thread);
    g.unlock();
    if (thread.joinable())
        thread.join();   // past its last use of the lock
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
    // The thread keeps the link alive, so that the login may go while a retry runs (the caller holds a reference).
    // Without a thread to retry on, the login stays lost, as with reconnecting off: its loss is told all the same,
    // and the caller logs in again.
    m_retrying = devsim::TryStartThread(&m_thread, &DeviceLink::RetryLoop, shared_from_this());
}

std::shared_ptr<devsim::Client> DeviceLink::Reconnect()
{
    std::shared_ptr<devsim::Client> client = NewConnection();
    {
        // Known before it connects, so that an end cuts the connect off too.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_ending)
            return nullptr;
        m_trying = client;
    }
    // The connection's reader thread takes the name of the thread that starts it: not the retry thread's.
    pthread_setname_np(pthread_self(), m_readerName);
    int rc = client->Connect(m_data.address, m_data.port, m_settings->ConnectWaitMs());
    pthread_setname_np(pthread_self(), kRetryThreadName);
    devsim::DeviceInfo info;
    if (rc == devsim::Ok)
        rc = client->Login(m_data.make, m_data.user, m_data.password, &info, kLoginWaitMs);
    bool ending;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_trying.reset();
        ending = m_ending;
    }
    if (rc != devsim::Ok || ending) {
        client->Close();
        return nullptr;
    }
    return client;
}

bool DeviceLink::WaitInterval()
{
    std::unique_lock<std::mutex> g(m_lock);
    const auto interval = std::chrono::milliseconds(m_settings->IntervalMs());
    return !m_wake.wait_for(g, interval, [this] { return m_ending; }) && m_settings->Enabled();
}

void DeviceLink::Finish()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_retrying = false;
        m_resuming = false;
    }
    m_wake.notify_all();
}

// The retry thread of one outage: it ends once the login runs again with everything resumed, at End(), or when
// reconnecting is switched off. What did not open again is tried again each interval on the same connection.
void DeviceLink::RetryLoop()
{
    pthread_getname_np(pthread_self(), m_readerName, sizeof m_readerName);
    pthread_setname_np(pthread_self(), kRetryThreadName);
    std::shared_ptr<devsim::Client> lost = Client();
    std::shared_ptr<devsim::Client> client;   // the connection made again, while something on it is still to open
    for (;;) {
        // Closed here rather than on its reader thread, which reported the loss.
        if (lost)
            lost->Close();
        lost.reset();
        if (!WaitInterval())
            break;
        if (!client) {
            client = Reconnect();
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
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_ending)
                break;
            if (m_lost) {
                // Lost again before or while waiting to open the rest: made again from the start.
                lost = m_client;
                client.reset();
                continue;
            }
            m_resuming = true;
        }
        const Resumed resumed = m_resume(client);
        std::lock_guard<std::mutex> g(m_lock);
        m_resuming = false;
        if (resumed == Resumed::Gone)
            m_ending = true;
        if (m_ending || (!m_lost && resumed == Resumed::All))
            break;
        if (m_lost) {
            lost = m_client;   // lost again while resuming
            client.reset();
        }
    }
    Finish();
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
