#ifndef WATCHSCHEDULE_H
#define WATCHSCHEDULE_H

#include <QtGlobal>

#include <deque>
#include <unordered_map>
#include <vector>

// When the address watch checks which address, and for how long: the policy alone, on a clock its caller gives
// (steady ms). It opens nothing; CAddressWatch makes the checks.
//
// A check is one connect to the port the device's login uses; it holds one socket until the device answers (takes
// the connection, or refuses it) or the check's time-out ends it (silent). Three bounds hold:
// - sockets: at most Limits::sockets checks at once (a fixed share of the program's open files);
// - the network: each address at most once every IntervalMs, and at most ChecksPerSecond begun in any second;
// - a round: the time-out shrinks with the addresses watched, so that all of them silent are checked once within
//   RoundMs (sockets * time-out / addresses), but never below MinTimeOutMs (a device's answer takes a network's
//   round trip) nor above MaxTimeOutMs.
// Addresses are checked in turn: a check's address goes to the back once it has ended.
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
    static constexpr int ChecksPerSecond = 2000;
    static constexpr int RoundMs = 20000;
    static constexpr int MinTimeOutMs = 250;
    static constexpr int MaxTimeOutMs = 1000;
    static constexpr int MinSockets = 8;
    static constexpr int MaxSockets = 256;

    struct Limits
    {
        int sockets = 128;
        // An eighth of the open files the program has (the login queue's attempts take as much, and the two
        // together stay well within half of them); a limit <= 0 is none.
        static Limits ForResources(long openFiles);
    };

    CWatchSchedule();
    explicit CWatchSchedule(const Limits &limits);
    const Limits &SocketLimits() const { return m_limits; }

    // The address is watched from now, checked at once (its earlier answer forgotten when renew).
    void Add(int id, bool renew = false);
    void Remove(int id);
    bool Watched(int id) const { return m_items.count(id) != 0; }
    int WatchedCount() const { return int(m_items.size()); }

    // The checks that may begin now, in turn, within the bounds; each is under way until End.
    std::vector<int> TakeDue(qint64 now);
    // The time-out of a check that begins now.
    int TimeOutMs() const;
    // The check of id ended at now with answer (Unknown: it could not be made, no socket): the address goes to the
    // back of the turn. True when the answer counts (*before: the one before it); false for a check not made, or
    // made to an address renewed meanwhile (whose new address is checked at once).
    bool End(int id, Answer answer, qint64 now, Answer *before = nullptr);
    // The latest answer of the address.
    Answer Last(int id) const;
    int UnderWay() const { return m_underWay; }
    // When the next check could begin (for the watch's wait); -1: none waits.
    qint64 NextDueAt(qint64 now) const;

private:
    struct Item
    {
        Answer last = Unknown;
        qint64 dueAt = 0;
        quint64 turn = 0;      // its place in the line; an older one in the line is stale
        bool underWay = false;
        bool renewed = false;  // its address changed while a check was under way
    };
    struct Turn
    {
        int id;
        quint64 turn;
    };
    void DropOldStarts(qint64 now);
    void Line(int id, Item *item, qint64 dueAt, bool front);
    bool Current(const Turn &turn) const;

    Limits m_limits;
    std::unordered_map<int, Item> m_items;
    std::deque<Turn> m_line; // by due time: a check's address goes to the back as it ends, a new one to the front
    std::deque<qint64> m_starts;
    quint64 m_nextTurn = 1;
    int m_underWay = 0;
};

#endif
