#ifndef LOGINQUEUE_H
#define LOGINQUEUE_H

#include <QtGlobal>

#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

// The login queue's policy: which device is tried when, and how many attempts begin. It calls no adapter and holds no
// lock (its owner guards it); every time is a steady-clock ms its caller gives.
//
// Each device has at most one entry, queued or under way. Entries are tried in the queue's order once their pause is
// over; a failed one goes to the back after FailedPauseMs. Attempts begin within two bounds that only keep the
// machine's own work in check: at most LoginsAtOnce begun within the last WorkingMs and still under way, and at most
// LoginsPerSecond begun a second. An attempt that has run WorkingMs is waiting on its device or its SDK (a connection
// never answered waits out the SDK's time-out, a hung SDK for good): it no longer counts, however many such there
// are. So nothing a device does while it is tried holds another's turn: the queue starts due entries at least
// LoginsAtOnce per WorkingMs (and at most LoginsPerSecond) whatever number of attempts hang, and an entry due is
// begun once those due before it have been.
class CLoginQueue
{
public:
    struct Entry
    {
        int deviceId = 0;
        int attempts = 0;     // failed attempts, at most 3
        int step = 0;         // 0 for a new entry, then 1..5
        qint64 notBefore = 0; // steady-clock ms before which the queue passes it over; 0: at once
        int pauseMs = 0;      // the pause after the queue's latest failed attempt; 0: none yet
    };

    // A device lost again soon after each login is logged in again after a pause: the first of a run of such
    // losses waits FirstPauseMs, each further one twice the one before, up to MaxPauseMs. A login that stays up
    // StayedUpMs ends the run: its loss is logged in again at once, as is a log-out for edited settings.
    static constexpr int StayedUpMs = 30000;
    static constexpr int FirstPauseMs = 2000;
    static constexpr int MaxPauseMs = 8000;
    static constexpr int LoginsAtOnce = 32;
    static constexpr int WorkingMs = 100;
    static constexpr int LoginsPerSecond = 500;
    // A failed login is tried again after this pause, however long the device has been failing: the bounds above
    // keep the queue's cost, and a device back after a long outage waits no longer than after a short one.
    static constexpr int FailedPauseMs = 2000;

    // The pause after the n-th loss in a row of a login that did not stay up (n from 1).
    static int ReloginPause(int shortLogins);
    // One attempt more: attempts up to 3, the step round 1..5.
    static void Bump(Entry *entry);

    bool Queued(int deviceId) const { return m_queuedIds.count(deviceId) != 0; }
    bool UnderWay(int deviceId) const { return m_attempts.count(deviceId) != 0; }
    bool QueuedOrUnderWay(int deviceId) const { return Queued(deviceId) || UnderWay(deviceId); }
    // Appended at the back unless the device has an entry already; false then.
    bool Push(const Entry &entry);
    // The device's queued entry, taken out when take.
    bool Find(int deviceId, Entry *out, bool take);
    // After a loss: a new entry, paused when the login did not stay up (a log-out for new settings is not paused).
    // false when the device has an entry already; *notBefore its pause's end (0: at once).
    bool QueueAgain(int deviceId, qint64 now, qint64 *notBefore = nullptr);
    // The device's next loss comes of a log-out for its new settings.
    void NoteEdited(int deviceId) { m_pace[deviceId].edited = true; }
    // The device was deleted: its entry goes, an attempt under way is not queued again.
    void Forget(int deviceId);
    // The device was deleted while its attempt is under way.
    bool Forgotten(int deviceId) const;
    // The device's settings changed while its attempt is under way; false when none is.
    bool NoteAttemptEdited(int deviceId);

    // The queue's due entries (pause over by dueBy) that may begin now, in the queue's order, each now under way.
    std::vector<Entry> TakeDue(qint64 now, qint64 dueBy);
    // Taken entries whose attempts could not begin: back at the front in their order, their starts not counted.
    void Unstart(const std::vector<int> &deviceIds);
    // A request's attempt: the device's queued entry under way now, outside the bounds; false when it has none.
    bool StartRequested(int deviceId, qint64 now);

    struct Ended
    {
        bool found = false;
        bool deleted = false;  // the device went meanwhile
        bool edited = false;   // its settings changed meanwhile: a login it made is made again
        bool byRequest = false;
        bool queued = false;   // its entry is back in the queue
    };
    // The attempt's result (0 logged in, 1 logged in already, -1 device or adapter gone, -2 refused or no answer):
    // its entry goes back in the queue, or not.
    Ended End(int deviceId, int result, qint64 now);

    // Attempts under way that count among those at once.
    int AtOnce(qint64 now) const;
    int UnderWayCount() const { return int(m_attempts.size()); }
    std::vector<int> UnderWayIds() const;
    // The queue, then the entries under way.
    std::vector<Entry> Snapshot() const;
    bool Empty() const { return m_queue.empty() && m_attempts.empty(); }

private:
    struct Attempt
    {
        Entry entry;
        qint64 startedAt = 0;
        bool byRequest = false;
        bool edited = false;
        bool deleted = false;
    };
    // When the device's last login was made, and how many of its logins in a row were lost before they stayed up.
    struct Pace
    {
        qint64 loginAt = -1;
        int shortLogins = 0;
        bool edited = false; // logged out for new settings, not lost
    };
    void Erase(std::deque<Entry>::iterator it);
    void RollWindow(qint64 now);

    std::deque<Entry> m_queue;
    std::unordered_map<int, int> m_queuedIds; // entries in the queue per device id
    std::map<int, Attempt> m_attempts;       // by device
    std::map<int, Pace> m_pace;
    qint64 m_windowStart = 0; // the second LoginsPerSecond counts in, and how many began in it
    int m_startsInWindow = 0;
    bool m_windowSet = false;
};

#endif
