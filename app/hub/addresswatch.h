#ifndef ADDRESSWATCH_H
#define ADDRESSWATCH_H

#include "watchschedule.h"

#include <QByteArray>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Watches addresses (a failing device's, at the port its login uses) with a cheap check that holds no thread: a
// non-blocking connect, many at once from one thread (epoll), closed at once whatever it found (a reset, so that
// neither side keeps the connection). What each address answers is kept, and a change is told: so a device back on
// the network is noticed by its own answer, not by its turn among failing devices. CWatchSchedule decides which
// address is checked when and for how long; the watch holds at most its sockets, an epoll and an event descriptor.
//
// Each address:port is checked once however many devices share it, and its answer is told to each of them.
//
// Only numeric addresses (IPv4, IPv6) are watched: a name's look-up may block, so its owner gives the address the
// name last resolved to, or none.
class CAddressWatch
{
public:
    using Answer = CWatchSchedule::Answer;
    // Told on the watch's thread (or Step's caller), with no lock of the watch held: what the address of id answers
    // now, and what it answered before (Unknown before its first answer).
    using Told = std::function<void(int id, Answer before, Answer now)>;

    CAddressWatch(const CWatchSchedule::Limits &limits, Told told);
    // Stops the thread and closes every descriptor.
    ~CAddressWatch();
    CAddressWatch(const CAddressWatch &) = delete;
    CAddressWatch &operator=(const CAddressWatch &) = delete;

    // Watches the address of id (numeric host text and port); a different address than before is checked afresh at
    // once (unless another device's watch checks it already), and nothing a check of the old one finds is told for id.
    // False when it cannot be watched (not a numeric address, a port out of range, no epoll): not watched.
    bool Watch(int id, const QByteArray &host, int port);
    void Unwatch(int id);
    bool Watched(int id) const;
    Answer Last(int id) const;
    // The addresses:ports checked (one for all the devices that share one).
    int AddressesWatched() const;
    // The checks begun so far.
    long long ChecksBegun() const;

    // Runs the checks on a thread of its own; false when no thread (or no epoll) could be had.
    bool Start();
    // Asks the thread to stop (it returns within a round); Stop joins it too, and closes the checks under way.
    void RequestStop();
    void Stop();
    // One round without the thread: the due checks begin, answers are awaited up to waitMs, and what changed is told.
    void Step(int waitMs);

    // Descriptors the watch holds now: its checks' sockets, the epoll and the event descriptor.
    int OpenDescriptors() const;
    const CWatchSchedule::Limits &SocketLimits() const { return m_limits; }

private:
    struct Address
    {
        sockaddr_storage address;
        socklen_t length = 0;
        std::string Key() const { return std::string(reinterpret_cast<const char *>(&address), length); }
    };
    // An address:port watched, and the devices that are at it.
    struct Place
    {
        Address address;
        std::vector<int> devices;
    };
    struct Check
    {
        int address; // the schedule's id of the address checked
        qint64 deadline;
    };
    struct Change
    {
        int id;
        Answer before;
        Answer now;
    };
    static qint64 NowMs();
    // Begins the due checks; those answered at once go to changes. The wait until the next deadline or due check.
    int BeginDueLocked(qint64 now, std::vector<Change> *changes);
    void EndCheckLocked(int fd, Answer answer, qint64 now, std::vector<Change> *changes);
    // The device no longer watched at its address (the address no longer checked once no device is at it).
    void DetachLocked(int id);
    void Loop();

    const CWatchSchedule::Limits m_limits;
    const Told m_told;
    int m_epoll = -1;
    int m_wake = -1; // an eventfd: a new address, or the stop
    mutable std::mutex m_mutex;
    CWatchSchedule m_schedule; // by address id
    std::unordered_map<int, int> m_devices;       // device id -> address id
    std::unordered_map<int, Place> m_addresses; // address id -> the address and its devices
    std::unordered_map<std::string, int> m_byAddress;
    long long m_checksBegun = 0;
    int m_lastAddressId = 0; // never given twice: a check of an address gone answers for nothing else
    std::map<int, Check> m_checks; // by socket
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#endif
