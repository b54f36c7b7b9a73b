#ifndef LOGINQUEUE_H
#define LOGINQUEUE_H

#include <QtGlobal>

#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The login queue's policy: which device is tried when, and how many attempts begin. It calls no adapter and holds no
// lock (its owner guards it); every time is a steady-clock ms its caller gives.
//
// Each device has at most one entry, queued or under way. Entries are tried once their pause is over; a failed one goes
// to the back after FailedPauseMs (a device refusing its user name or password after PasswordPauseMs, growing). Two
// kinds of bound hold:
// - the pace, which keeps the machine's own work in check: at most LoginsAtOnce begun within the last WorkingMs and
//   still under way, and at most LoginsPerSecond begun within any one second;
// - the places, which keep what attempts hold of the program's open files and threads (each attempt waiting on its
//   device holds a socket and about two threads) a fixed share of them, whatever the devices do (Limits). An attempt
//   holds its place until it returns, whatever it waits on (its device, its SDK, a lock of the program's own). One
//   that has run HungAfterMs (well past the SDK's time-out) looks hung: it moves to the places kept for such attempts
//   (as many as the normal places) and frees its normal one; only once those are full do hung attempts keep their
//   normal places. An attempt that never returns so costs its own place, and no class of devices waits for it.
// A return is noticed, not waited for: the owner watches a failing device's address and, when what it answers
// changes (it takes the connection now), prompts its entry (Prompt), which is then tried at once, ahead of the pass.
// Where places are short, what the queue knows of a device decides: a request (202), then a prompted device, then a
// device a live pane is meant to play (SetShown: the user looks at it), then devices logged in (or lost) within
// RecentMs, then devices the watch cannot see (a relay's, an unresolved name's) on a small share of places of their
// own, then devices never tried yet, then the others in the queue's order (devices refusing and silent, in one line,
// so that none of them waits for good behind devices that keep answering). Only the first four take the places kept
// (Limits::kept), so no number of other devices, silent, refusing or hung, can hold them; nor can any of them hold
// the unwatched devices' share. So a device back on the network is tried within its watch's check and its own pause
// however many silent or hung devices there are, one the watch cannot see within its own pause and attempt, a
// pane's device within its pause and one attempt whatever the watch sees (a device that takes the connection and
// answers nothing looks the same to it, back or not), and what all of them cost stays bounded.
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
        bool requested = false; // a request (202) waits for a place for its attempt
        bool prompted = false;  // its device's answer changed: tried at once, ahead of the pass
        bool passwordRefused = false; // its last attempt was refused its user name or password: its pause holds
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
    // A device logged in within this long is tried before devices long silent (whose return the watch tells).
    static constexpr int RecentMs = 10 * 60 * 1000;
    // An attempt under way this long looks hung (the SDKs give up on a device well before).
    static constexpr int HungAfterMs = 15000;
    // A device refusing its user name or password is tried again after the n-th refusal in a row (from 1) only after
    // PasswordPauseMs(n): 2 s, 5 min, 15 min, then every 30 min (a camera locks the account after a few wrong ones):
    // 3 tries in the first 10 minutes, 5 in the first hour, 2 an hour after. No prompt of the watch and no request
    // cuts it; only new settings (credentials, address) end it (SettingsChanged), and a login.
    static int PasswordPauseMs(int refusals);

    // The places attempts may hold: all of them (each holds a socket and about two threads while it waits), those
    // that only devices long silent may not take, those only devices the watch cannot see may take, and those for
    // attempts that look hung.
    struct Limits
    {
        int places = 128;
        int kept = 32;
        int hung = 128;
        // Devices the watch cannot see are tried again FailedPauseMs after each attempt, whatever the rest of the
        // queue does, while at most this many of them fail at once: one back is logged in within that pause, its
        // last attempt's time (the SDK's wait, a relay's included) and its own login. More of them take these
        // places in turn, and meet the others in the queue's line besides.
        int unwatched = 16;
        // The log-outs that look hung (a thread each) beside the log-out threads.
        int hungLogouts = 32;
        // An eighth of the open files the program has (and of the threads it may make) for attempts, within bounds
        // that keep a large limit from meaning thousands of threads; a quarter of those kept, an eighth for devices
        // the watch cannot see. As many again for attempts that look hung (threads blocked in an SDK, a socket
        // each at most): attempts in all within a quarter of the files and of the threads (at 1,024 files: 128
        // places, 128 hung, 256 sockets and 256-512 threads at most). A limit <= 0 is none. The hung share grows no
        // further: beside the address watch's eighth of the files (128 sockets) and the log-outs' (16 threads and
        // the hung log-outs' 32), it leaves the program's own files about 40 of the half it may use (512 of
        // 1,024). Past it, a hung attempt keeps its normal place; that of a device of no kept rank (never tried,
        // refusing, silent) began on the places the kept ranks leave, so however many of those hang, the kept
        // places stay free for requests, prompts, the panes' devices and devices logged in lately.
        static Limits ForResources(long openFiles, long threads);
    };
    static constexpr int MinPlaces = 8;
    static constexpr int MaxPlaces = 256;

    // The places of a desktop's open-file limit.
    CLoginQueue();
    explicit CLoginQueue(const Limits &limits);
    const Limits &PlaceLimits() const { return m_limits; }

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
    // The settings a device's login uses (its credentials, its address) changed: a refused password's pause ends,
    // and its entry is tried at once (Prompt). false when the device has no entry.
    bool SettingsChanged(int deviceId);
    // The device's last attempt was refused its user name or password, and its pause is not over.
    bool PasswordPaused(int deviceId, qint64 now) const;
    // Whether the owner's watch sees the device's address (a relay's, a tunnel's or an unresolved name's it cannot):
    // one it cannot see is tried on the places of its own. Watched until told otherwise.
    void SetWatched(int deviceId, bool watched);
    bool Watched(int deviceId) const { return m_unwatched.count(deviceId) == 0; }
    // The devices the live panes are meant to play (playing or waiting to reopen), at most MaxShown (the live panes;
    // ids past those are not taken): ranked before all but requests and prompts, each tried again once its own
    // pause is over. Replaces the ones set before.
    static constexpr int MaxShown = 64;
    void SetShown(const std::vector<int> &deviceIds);
    bool Shown(int deviceId) const { return m_shown.count(deviceId) != 0; }
    // The device was deleted: its entry goes, an attempt under way is not queued again.
    void Forget(int deviceId);
    // The device was deleted while its attempt is under way.
    bool Forgotten(int deviceId) const;
    // The attempt under way took in its login, made with the settings keyed `used` while the device's stored ones
    // are keyed `stored`: SettingsStale(deviceId, stored). Settings are compared by key only (the owner's one key of
    // what a login is made with), never by who told of a change or when.
    bool TookIn(int deviceId, quint64 used, quint64 stored);
    // The device's stored settings are keyed `stored` now: whether its login was made with other ones. Such an
    // attempt under way is made again once it has logged in (Ended::edited). One that has not taken in its login
    // yet is not: it is judged as it does (TookIn), whichever settings it read. Not under way: whether the login its
    // attempts made used others (true when none holds: nothing says a login is current).
    bool SettingsStale(int deviceId, quint64 stored);
    // What the device answers changed (it takes the connection now, its settings changed): its queued entry is due
    // at once, at the front, and goes ahead of the pass; an attempt under way that fails is queued so again. false
    // when the device has no entry, or when it refused its user name or password and its pause is not over (what
    // its address answers does not tell that its credentials are right now: SettingsChanged does).
    bool Prompt(int deviceId);

    // The queue's due entries (pause over by dueBy) that may begin now, in the queue's order, each now under way.
    std::vector<Entry> TakeDue(qint64 now, qint64 dueBy);
    // Taken entries whose attempts could not begin: back at the front in their order, their starts not counted.
    void Unstart(const std::vector<int> &deviceIds);
    // A request's attempt: the device's queued entry under way now, past its pause and the pace, when a place is free;
    // false when it has none, or (Requested) when it waits for a place: TakeDue begins it first.
    bool StartRequested(int deviceId, qint64 now);
    // The device's queued entry is asked for and waits for a place.
    bool Requested(int deviceId) const;

    struct Ended
    {
        bool found = false;
        bool deleted = false;  // the device went meanwhile
        bool edited = false;   // its settings changed meanwhile: a login it made is made again
        bool byRequest = false;
        bool queued = false;   // its entry is back in the queue
    };
    // The attempt's result (0 logged in, 1 logged in already, -1 device or adapter gone, -2 refused or no answer;
    // passwordRefused: -2 because the device refused its user name or password): its entry goes back in the queue,
    // or not.
    Ended End(int deviceId, int result, qint64 now, bool passwordRefused = false);

    // Attempts under way that count among those at once.
    int AtOnce(qint64 now) const;
    int UnderWayCount() const { return int(m_attempts.size()); }
    // Attempts under way that look hung (HungAfterMs).
    int Hung(qint64 now) const;
    // The places the attempts under way take: those that look hung take none, up to Limits::hung of them.
    int PlacesTaken(qint64 now) const;
    // Attempts under way on the unwatched devices' places (those that look hung not counted).
    int UnwatchedTaken(qint64 now) const;
    // What the queue knows of the device, in the order places go: a request, a prompt, a live pane's, logged in (or
    // lost) within RecentMs, not seen by the watch (on its share), never tried, the others (refusing and silent, one
    // line).
    enum Rank {
        RankRequest = 0,
        RankPrompted = 1,
        RankShown = 2,
        RankRecent = 3,
        RankUnwatched = 4,
        RankNew = 5,
        RankOther = 6
    };
    int Rank(const Entry &entry, qint64 now) const;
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
        bool prompted = false; // its device's answer changed while it was under way
        bool unwatchedPlace = false; // began on the places of devices the watch cannot see
        bool settingsChanged = false; // made with settings changed since: a refusal of them holds no pause
        bool tookIn = false; // its login is taken in, made with the settings keyed `used`
        quint64 used = 0;
    };
    // When the device's last login was made, and how many of its logins in a row were lost before they stayed up.
    struct Pace
    {
        qint64 loginAt = -1;
        qint64 lostAt = -1; // queued again after a loss
        int shortLogins = 0;
        bool edited = false; // logged out for new settings, not lost
        int passwordRefusals = 0; // attempts in a row refused the user name or password
        bool loggedIn = false; // it holds a login its attempts made, with the settings keyed `used`
        quint64 used = 0;
    };
    void Erase(std::deque<Entry>::iterator it);
    void DropOldStarts(qint64 now);
    bool Start(const Entry &entry, qint64 now, bool byRequest, bool unwatchedPlace = false);
    // The entry waits for its pause at dueBy: a refused password's always; another's unless asked for or prompted.
    static bool Pausing(const Entry &entry, qint64 dueBy);
    // Rank without the unwatched devices' share (their rank in the line beside the others).
    int LineRank(const Entry &entry, qint64 now) const;

    Limits m_limits;

    std::deque<Entry> m_queue;
    std::unordered_map<int, int> m_queuedIds; // entries in the queue per device id
    std::map<int, Attempt> m_attempts;       // by device
    std::unordered_map<int, Pace> m_pace;
    std::deque<qint64> m_starts; // when the queue's attempts began, within the last second
    std::unordered_set<int> m_unwatched; // devices the owner's watch cannot see
    std::unordered_set<int> m_shown;     // devices the live panes are meant to play (SetShown)
};

#endif
