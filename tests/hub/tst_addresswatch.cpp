// The address watch against real sockets on loopback: an address that refuses, then takes the connection; one that
// never answers (a listener whose backlog is full drops every further connect), then takes it; what can be watched;
// and the descriptors it holds, counted in /proc/self/fd, within its share however many addresses are silent.
#include "addresswatch.h"
#include "loopbackport.h"

#include "../statewait.h"

#include <QDir>
#include <QtTest>


#include <algorithm>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

using Answer = CWatchSchedule::Answer;

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// What the watch told.
struct Told
{
    std::mutex mutex;
    std::vector<std::tuple<int, Answer, Answer>> changes;
    CAddressWatch::Told Callback()
    {
        return [this](int id, Answer before, Answer now) {
            std::lock_guard<std::mutex> lock(mutex);
            changes.emplace_back(id, before, now);
        };
    }
    bool Has(int id, Answer before, Answer now)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(changes.begin(), changes.end(), std::make_tuple(id, before, now)) != changes.end();
    }
};

} // namespace

class TestAddressWatch : public QObject
{
    Q_OBJECT
private slots:
    void refusedThenTaken();
    void silentThenTaken();
    void whatCanBeWatched_data();
    void whatCanBeWatched();
    void descriptorsWithinTheShare();
    void oneCheckPerAddress();
};

// A device's port refuses (its service is down), then takes the connection: the watch tells the change once.
void TestAddressWatch::refusedThenTaken()
{
    LoopbackPort port;
    QVERIFY(port.Number() > 0);
    Told told;
    CAddressWatch watch(CWatchSchedule::Limits(), told.Callback());
    QVERIFY(watch.Watch(1, "127.0.0.1", port.Number()));
    QVERIFY(watch.Start());
    WAIT_VERIFY(told.Has(1, CWatchSchedule::Unknown, CWatchSchedule::Refused));
    QVERIFY(port.Listen());
    WAIT_VERIFY(told.Has(1, CWatchSchedule::Refused, CWatchSchedule::Taken));
    watch.Stop();
    QCOMPARE(watch.Last(1), CWatchSchedule::Taken);
    std::lock_guard<std::mutex> lock(told.mutex);
    QCOMPARE(int(told.changes.size()), 2);
}

// A device that answers nothing (its connects are dropped, as on a network that is gone) is seen silent after the
// check's time-out; once it takes connections again, the watch tells it.
void TestAddressWatch::silentThenTaken()
{
    LoopbackPort port;
    QVERIFY(port.Listen(0));
    QVERIFY(port.FillBacklog());
    Told told;
    CAddressWatch watch(CWatchSchedule::Limits(), told.Callback());
    QVERIFY(watch.Watch(1, "127.0.0.1", port.Number()));
    WAIT_VERIFY([&] {
        watch.Step(100);
        return told.Has(1, CWatchSchedule::Unknown, CWatchSchedule::Silent);
    }());
    port.Drain();
    WAIT_VERIFY([&] {
        watch.Step(100);
        return told.Has(1, CWatchSchedule::Silent, CWatchSchedule::Taken);
    }());
}

void TestAddressWatch::whatCanBeWatched_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("watched");
    QTest::newRow("IPv4") << QByteArray("127.0.0.1") << 8000 << true;
    QTest::newRow("IPv6") << QByteArray("::1") << 8000 << true;
    QTest::newRow("a name (its look-up could block)") << QByteArray("camera.example") << 8000 << false;
    QTest::newRow("empty") << QByteArray() << 8000 << false;
    QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0 << false;
    QTest::newRow("port past 65535") << QByteArray("127.0.0.1") << 70000 << false;
}

// Only a numeric address and a real port are watched; one that is not leaves no earlier address watched.
void TestAddressWatch::whatCanBeWatched()
{
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(bool, watched);
    CAddressWatch watch(CWatchSchedule::Limits(), nullptr);
    QVERIFY(watch.Watch(1, "127.0.0.1", 9));
    QCOMPARE(watch.Watch(1, host, port), watched);
    QCOMPARE(watch.Watched(1), watched);
}

// Silent addresses (ports whose backlog is full), more than the share can check at once: the descriptors the watch
// holds (its checks' sockets, the epoll, the event descriptor), counted by the system, never pass the share, and the
// share is used. Each address:port is checked once whatever shares it, so every silent address is a port of its own;
// the share is a small one, so that a few ports fill it.
void TestAddressWatch::descriptorsWithinTheShare()
{
    QCOMPARE(CWatchSchedule::Limits::ForResources(1024).sockets, 128);
    CWatchSchedule::Limits limits;
    limits.sockets = 16;
    constexpr int kAddresses = 128;
    std::vector<std::unique_ptr<LoopbackPort>> ports;
    std::vector<int> clients;
    for (int i = 0; i < kAddresses; ++i) {
        ports.emplace_back(new LoopbackPort);
        QVERIFY(ports.back()->Number() > 0);
        QVERIFY(ports.back()->Listen(0));
        // A backlog of none is full with one connection: later connects go unanswered.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(ports.back()->Number()));
        QVERIFY(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        clients.push_back(fd);
    }
    const int before = OpenDescriptors();
    Told told;
    CAddressWatch watch(limits, told.Callback());
    for (int id = 1; id <= kAddresses; ++id)
        QVERIFY(watch.Watch(id, "127.0.0.1", ports[size_t(id - 1)]->Number()));
    QVERIFY(watch.Start());
    int most = 0;
    int silent = 0;
    QElapsedTimer clock;
    clock.start();
    // Until a few hundred checks have ended (each waits out its time-out).
    while (silent < 3 * limits.sockets && clock.elapsed() < StateWait::kMs) {
        most = qMax(most, OpenDescriptors() - before);
        QTest::qWait(5);
        std::lock_guard<std::mutex> lock(told.mutex);
        silent = int(told.changes.size());
    }
    watch.Stop();
    qInfo("%d silent addresses: at most %d descriptors more (share %d sockets); %d checks ended", kAddresses, most,
          limits.sockets, silent);
    QVERIFY2(silent >= 3 * limits.sockets, qPrintable(QString::number(silent)));
    QVERIFY2(most <= limits.sockets + 2, qPrintable(QString::number(most)));
    QVERIFY2(most >= limits.sockets, qPrintable(QString::number(most)));
    QCOMPARE(watch.OpenDescriptors(), 2);
    for (int fd : clients)
        close(fd);
}

// Sixteen devices entered at one address:port and one at another: each address:port is checked once, and what it
// answers is told to every device at it; the address stays watched while any of its devices is.
void TestAddressWatch::oneCheckPerAddress()
{
    LoopbackPort shared;
    LoopbackPort single;
    QVERIFY(shared.Listen());
    QVERIFY(single.Listen());
    Told told;
    CAddressWatch watch(CWatchSchedule::Limits(), told.Callback());
    constexpr int kShared = 16;
    for (int id = 1; id <= kShared; ++id)
        QVERIFY(watch.Watch(id, "127.0.0.1", shared.Number()));
    QVERIFY(watch.Watch(100, "127.0.0.1", single.Number()));
    QCOMPARE(watch.AddressesWatched(), 2);
    WAIT_VERIFY([&] {
        watch.Step(100);
        for (int id = 1; id <= kShared; ++id)
            if (!told.Has(id, CWatchSchedule::Unknown, CWatchSchedule::Taken))
                return false;
        return told.Has(100, CWatchSchedule::Unknown, CWatchSchedule::Taken);
    }());
    // Both take the connection: the next checks are a long way off.
    watch.Step(0);
    QCOMPARE(watch.ChecksBegun(), 2LL);
    for (int id = 1; id < kShared; ++id)
        watch.Unwatch(id);
    QCOMPARE(watch.AddressesWatched(), 2);
    QCOMPARE(watch.Last(kShared), CWatchSchedule::Taken);
    watch.Unwatch(kShared);
    QCOMPARE(watch.AddressesWatched(), 1);
}

QTEST_GUILESS_MAIN(TestAddressWatch)
#include "tst_addresswatch.moc"
