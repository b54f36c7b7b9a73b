/*
 * Finds out by non-blocking TCP connects whether device addresses answer, and reports changes of
 * answer. Watch ties device ids to address entries, shared between devices on the same address,
 * and gives new addresses to m_schedule. The thread's Loop repeats Step, which begins due checks,
 * waits on epoll, ends answered and late checks and then calls m_told. m_mutex guards the maps and
 * the schedule, and methods ending in Locked need it held by the caller. Writing to m_wake cuts
 * the wait short for a new address or a stop.
 */
#include "addresswatch.h"

#include "debugout.h"

#include <QString>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

// The longest the thread sleeps without looking: new addresses are woken for, this only bounds a lost wake.
constexpr int kLongestWaitMs = 500;

// Maps a connect error to an answer. Shortages on this machine tell nothing about the address and
// give Unknown, whereas a refusal shows that something there replied.
CWatchSchedule::Answer AnswerOf(int error)
{
    switch (error) {
    case 0:
        return CWatchSchedule::Taken;
    case ECONNREFUSED:
        return CWatchSchedule::Refused;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EADDRNOTAVAIL: // no local port left: the check was not made
        return CWatchSchedule::Unknown;
    default: // no way to the address, a time-out, a reset before the answer
        return CWatchSchedule::Silent;
    }
}

// Comparing raw bytes works only because Watch zeroes the whole storage before filling it; stray
// padding would make equal addresses differ.
bool SameAddress(const sockaddr_storage &a, socklen_t aLength, const sockaddr_storage &b, socklen_t bLength)
{
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

} // namespace

// If any step fails, both descriptors end as -1, and Watch, Start and Step then do nothing.
CAddressWatch::CAddressWatch(const CWatchSchedule::Limits &limits, Told told)
    : m_limits(limits), m_told(std::move(told)), m_schedule(limits)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll >= 0 && m_wake >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_wake;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) == 0)
            return;
    }
    // errno is read before the close calls below, which could overwrite it.
    OutputDebugText(QStringLiteral("address watch: no epoll (%1); addresses are not watched")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (m_epoll >= 0)
        close(m_epoll);
    if (m_wake >= 0)
        close(m_wake);
    m_epoll = m_wake = -1;
}

CAddressWatch::~CAddressWatch()
{
    // The thread has to be joined before the descriptors it waits on are closed.
    Stop();
    if (m_epoll >= 0)
        close(m_epoll);
    if (m_wake >= 0)
        close(m_wake);
}

qint64 CAddressWatch::NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock keeps deadlines right when the system's time of day is changed.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Takes numeric IPv4 or IPv6 text only; host names are not resolved. A bad address or port returns
// false and also ends the device's earlier watch, so it is not left on an outdated address.
bool CAddressWatch::Watch(int id, const QByteArray &host, int port)
{
    if (m_epoll < 0)
        return false;
    Address address;
    std::memset(&address.address, 0, sizeof address.address);
    const QByteArray text = host.trimmed();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address.address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address.address);
    if (port <= 0 || port > 65535) {
        Unwatch(id);
        return false;
    }
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        address.length = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        address.length = sizeof *v6;
    } else {
        Unwatch(id);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_devices.find(id);
        if (found != m_devices.end()) {
            // Watching the same address again changes nothing: its last answer and any check under
            // way are kept.
            const Address &now = m_addresses.at(found->second).address;
            if (SameAddress(now.address, now.length, address.address, address.length))
                return true;
            DetachLocked(id);
        }
        const std::string key = address.Key();
        const auto shared = m_byAddress.find(key);
        if (shared != m_byAddress.end()) {
            // Checked for another device already: one check, its answer told to each.
            m_devices[id] = shared->second;
            m_addresses.at(shared->second).devices.push_back(id);
            return true;
        }
        // Ids count up and are not reused, so a check still running for a removed address cannot
        // be taken for one of its successor.
        const int addressId = ++m_lastAddressId;
        m_byAddress.emplace(key, addressId);
        m_addresses[addressId] = Place{address, {id}};
        m_devices[id] = addressId;
        m_schedule.Add(addressId);
    }
    // Written after the lock is released, so the woken thread does not run straight into a held
    // mutex. Its next Step then picks up the new address. Joining a shared address returns
    // earlier, as the schedule has not changed.
    const quint64 one = 1;
    (void)!write(m_wake, &one, sizeof one); // a full counter wakes it as well
    return true;
}

// Takes the device off its address, and drops the address with its last device. With devices 1 and
// 2 on one address, detaching 1 leaves the checks running for 2.
void CAddressWatch::DetachLocked(int id)
{
    const auto found = m_devices.find(id);
    if (found == m_devices.end())
        return;
    const int addressId = found->second;
    m_devices.erase(found);
    Place &place = m_addresses.at(addressId);
    place.devices.erase(std::remove(place.devices.begin(), place.devices.end(), id), place.devices.end());
    if (!place.devices.empty())
        return;
    // The key is taken from place, which refers into m_addresses, so this has to come before that
    // entry is erased.
    m_byAddress.erase(place.address.Key());
    m_addresses.erase(addressId);
    m_schedule.Remove(addressId); // a check under way ends unheeded
}

void CAddressWatch::Unwatch(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DetachLocked(id);
}

bool CAddressWatch::Watched(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.count(id) != 0;
}

CAddressWatch::Answer CAddressWatch::Last(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_devices.find(id);
    // Devices sharing an address share its answer; an unwatched id gives Unknown.
    return found == m_devices.end() ? CWatchSchedule::Unknown : m_schedule.Last(found->second);
}

int CAddressWatch::AddressesWatched() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_addresses.size());
}

long long CAddressWatch::ChecksBegun() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checksBegun;
}

int CAddressWatch::OpenDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_checks.size()) + (m_epoll >= 0) + (m_wake >= 0);
}

// Starts a connect for each due address and returns the milliseconds Step may wait. Checks that
// finish at once add their changes to the list here.
int CAddressWatch::BeginDueLocked(qint64 now, std::vector<Change> *changes)
{
    for (int addressId : m_schedule.TakeDue(now)) {
        const Address &address = m_addresses.at(addressId).address;
        ++m_checksBegun;
        const int fd = socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            // Without a socket there is no entry in m_checks to end, so the schedule is told
            // directly.
            m_schedule.End(addressId, AnswerOf(errno), now);
            continue;
        }
        // Closed with a reset: no connection lingers on either side, however many checks there are.
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        const int result = connect(fd, reinterpret_cast<const sockaddr *>(&address.address), address.length);
        // connect may succeed or fail at once; EINPROGRESS means that the outcome will come
        // through epoll.
        const int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            epoll_event event{};
            event.events = EPOLLOUT;
            event.data.fd = fd;
            if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0) {
                m_checks[fd] = Check{addressId, now + m_schedule.TimeOutMs(addressId)};
                continue;
            }
            // EndCheckLocked finds the address and closes the socket through m_checks, so even a
            // check that is already over is entered first.
            m_checks[fd] = Check{addressId, now};
            EndCheckLocked(fd, CWatchSchedule::Unknown, now, changes);
            continue;
        }
        m_checks[fd] = Check{addressId, now};
        EndCheckLocked(fd, AnswerOf(error), now, changes);
    }
    // The wait ends at the earliest of the cap, the deadlines and the next due check: at 1000,
    // with a deadline at 1300 and a check due at 1120, it is 120 ms. Overdue times give 0.
    qint64 wakeAt = now + kLongestWaitMs;
    for (const auto &check : m_checks)
        wakeAt = qMin(wakeAt, check.second.deadline);
    const qint64 due = m_schedule.NextDueAt(now);
    if (due >= 0)
        wakeAt = qMin(wakeAt, due);
    return int(qMax<qint64>(0, wakeAt - now));
}

// Closes the check's socket and records one change per device on the address if the answer differs
// from the last. End has to be asked before m_addresses.at, which would throw for an address
// removed meanwhile.
void CAddressWatch::EndCheckLocked(int fd, Answer answer, qint64 now, std::vector<Change> *changes)
{
    const auto found = m_checks.find(fd);
    if (found == m_checks.end())
        return;
    const int addressId = found->second.address;
    m_checks.erase(found);
    close(fd); // leaves the epoll with it
    Answer before = CWatchSchedule::Unknown;
    // An address no longer watched (or watched anew) answers for nobody.
    if (!m_schedule.End(addressId, answer, now, &before) || before == answer)
        return;
    for (int id : m_addresses.at(addressId).devices)
        changes->push_back(Change{id, before, answer});
}

// Runs one round. The mutex is free during the wait, so Watch and Unwatch are not held up by it.
void CAddressWatch::Step(int waitMs)
{
    if (m_epoll < 0)
        return;
    std::vector<Change> changes;
    int wait;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wait = qMin(waitMs, BeginDueLocked(NowMs(), &changes));
    }
    epoll_event events[64];
    // Changes found already are not held back: the wait is then 0. Events beyond 64 stay pending
    // for the next call.
    const int n = epoll_wait(m_epoll, events, 64, changes.empty() ? qMax(0, wait) : 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 now = NowMs();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wake) {
                // Reading clears the counter; otherwise epoll would report m_wake again at once
                // and the loop would spin.
                quint64 count = 0;
                (void)!read(m_wake, &count, sizeof count);
                continue;
            }
            // A writable socket may have connected or failed; SO_ERROR tells which, 0 meaning
            // connected.
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            EndCheckLocked(fd, AnswerOf(error), now, &changes);
        }
        // Checks past their time-out: silent.
        std::vector<int> late;
        // Late sockets are gathered first, because ending a check erases it from the map being
        // walked. Events were handled before, so an answer arriving right at the deadline still
        // counts.
        for (const auto &check : m_checks)
            if (check.second.deadline <= now)
                late.push_back(check.first);
        for (int fd : late)
            EndCheckLocked(fd, CWatchSchedule::Silent, now, &changes);
    }
    // Called without the mutex, so the callback may call Watch or Unwatch without a deadlock. It
    // runs on the thread that called Step, and may still name a device unwatched since the lock
    // was released.
    if (m_told) {
        for (const Change &change : changes)
            m_told(change.id, change.before, change.now);
    }
}

void CAddressWatch::Loop()
{
    while (!m_stop.load())
        Step(kLongestWaitMs);
}

bool CAddressWatch::Start()
{
    // A second Start while the thread runs just returns true.
    if (m_epoll < 0 || m_thread.joinable())
        return m_thread.joinable();
    // Cleared before the thread begins, so watching can start again after a Stop.
    m_stop = false;
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error &e) {
        OutputDebugText(QStringLiteral("address watch: no thread (%1); addresses are not watched").arg(e.what()));
        return false;
    }
    return true;
}

// Only asks: the flag is set before the wake, so the woken loop sees it. Stop does the waiting.
void CAddressWatch::RequestStop()
{
    m_stop = true;
    if (m_wake >= 0) {
        const quint64 one = 1;
        (void)!write(m_wake, &one, sizeof one);
    }
}

// Joins before locking, since the thread needs the mutex to finish its Step. It must not be called
// from m_told on the watch thread, which cannot join itself. Calling it again does no harm.
void CAddressWatch::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    // The checks under way end unanswered (their addresses keep their answers).
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = NowMs();
    // Closed here directly and cleared afterwards, as EndCheckLocked would erase entries during
    // the walk; no changes are told.
    for (const auto &check : m_checks) {
        close(check.first);
        m_schedule.End(check.second.address, CWatchSchedule::Unknown, now);
    }
    m_checks.clear();
}
