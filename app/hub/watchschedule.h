#ifndef WATCHSCHEDULE_H
#define WATCHSCHEDULE_H

#include <QtGlobal>

#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

// When the address watch checks which address, and for how long: the policy alone, on a clock its caller gives
// (steady ms). It opens nothing; CAddressWatch makes the checks. An id here is one address:port, however many devices
// share it.
//
// A check is one connect to the port the device's login uses; it holds one socket until the device answers (takes
// the connection, or refuses it) or the check's time-out ends it (silent). The bounds:
// - sockets: at most Limits::sockets checks at once (a fixed share of the program's open files), a quarter of them at
//   most for long checks (below);
// - the network: an address that refused at most once every IntervalMs; one that takes the connection (while its
//   device's login fails: its answer cannot show a return) once every TakenIntervalMs; at most ChecksPerSecond begun
//   in any second;
// - a round: the time-out shrinks with the addresses that do not answer (silent, or not checked yet), so that all of
//   them are checked once within RoundMs on three quarters of the sockets, but never below MinTimeOutMs nor above
//   MaxTimeOutMs. At 128 sockets: 10,000 silent addresses 192 ms, 40,000 of them 48 ms (a round of 20 s); past
//   48,000 the floor holds and the round grows with them (and is never under silent addresses / ChecksPerSecond);
// - a slow link: an address that answered before waits twice its slowest answer (its check's time-out at least
//   that, up to SlowLinkMs); one silent now has a long check (SlowLinkMs) about once every LongEveryMs() (at 128
//   sockets, 39 ms per silent address, at least RoundMs: 10,000 of them 6.5 min, 1,000 of them 39 s), so that a
//   device whose connect takes longer than the round's time-out is still noticed.
// Addresses due are checked in the order they became due; a new or renewed one first.
class CWatchSchedule
{
public:
    // What a check found.
    enum Answer {
        Unknown = 0, // not checked yet
        Refused = 1, // the address answered, nothing takes the connection
        Silent = 2,  // no answer within the time-out (or no way to the address)
        Taken = 3    // something takes the connection: the device's login can be tried
    };

    static constexpr int IntervalMs = 3000;
    static constexpr int TakenIntervalMs = 60000;
    static constexpr int ChecksPerSecond = 2000;
    static constexpr int RoundMs = 20000;
    static constexpr int MinTimeOutMs = 40;
    static constexpr int MaxTimeOutMs = 1000;
    static constexpr int SlowLinkMs = 1000;
    static constexpr int MinSockets = 8;
    static constexpr int MaxSockets = 256;

    struct Limits
    {
        int sockets = 128;
        // An eighth of the open files the program has (the login queue's attempts take as much, and the two
        // together stay well within half of them); a limit <= 0 is none.
        static Limits ForResources(long openFiles);
        // The sockets long checks may hold at once.
        int LongSockets() const { return qMax(1, sockets / 4); }
    };

    CWatchSchedule();
    explicit CWatchSchedule(const Limits &limits);
    const Limits &SocketLimits() const { return m_limits; }

    // The address is watched from now, checked at once (its earlier answer forgotten when renew).
    void Add(int id, bool renew = false);
    // Not watched from now: a check under way still holds its socket, and its answer is never counted (not for an
    // address added again under the same id either).
    void Remove(int id);
    bool Watched(int id) const;
    int WatchedCount() const { return int(m_items.size()) - m_removedUnderWay; }

    // The checks that may begin now, in turn, within the bounds; each is under way until End.
    std::vector<int> TakeDue(qint64 now);
    // The round's time-out: that of a check of an address silent so far that begins now.
    int TimeOutMs() const;
    // The time-out of id's check under way (else the one it would have now).
    int TimeOutMs(int id) const;
    // The check of id ended at now with answer (Unknown: it could not be made, no socket): the address is due again
    // after its interval. True when the answer counts (*before: the one before it); false for a check not made, or
    // made to an address removed or renewed meanwhile (whose new address is checked at once).
    bool End(int id, Answer answer, qint64 now, Answer *before = nullptr);
    // The latest answer of the address.
    Answer Last(int id) const;
    int UnderWay() const { return m_underWay; }
    int LongUnderWay() const { return m_longUnderWay; }
    // When the next check could begin (for the watch's wait); -1: none waits.
    qint64 NextDueAt(qint64 now) const;
    // How long an address silent now waits at most for its next long check once it had one (a slow link's bound).
    int LongEveryMs() const;

private:
    // The line: by due time, then by turn (negative for those put first, latest first).
    using Key = std::tuple<qint64, qint64, int>;
    struct Item
    {
        Answer last = Unknown;
        Key key{0, 0, 0};
        bool inLine = false;
        bool underWay = false;
        bool longCheck = false; // the check under way is a long one
        bool renewed = false;   // its address changed while a check was under way
        bool removed = false;   // no longer watched; kept until its check under way ends
        qint64 startedAt = 0;
        int timeOutMs = 0;      // of the check under way
        int answerMs = 0;       // its slowest answer lately (0: none seen)
        qint64 longAt = 0;      // when a long check may be made of it again
    };
    void DropOldStarts(qint64 now);
    void Line(int id, Item *item, qint64 dueAt, bool first);
    void Unline(Item *item);
    void Count(Answer answer, int delta);
    int RegularTimeOut(const Item &item) const;
    static bool Unanswered(const Item &item) { return item.last == Unknown || item.last == Silent; }

    Limits m_limits;
    std::unordered_map<int, Item> m_items;
    std::set<Key> m_line;
    std::deque<qint64> m_starts;
    qint64 m_nextTurn = 1;
    qint64 m_firstTurn = 0;
    int m_underWay = 0;
    int m_longUnderWay = 0;
    int m_removedUnderWay = 0;
    int m_silent = 0; // watched addresses silent or not checked yet
};

#endif
