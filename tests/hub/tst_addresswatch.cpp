// The address watch against real sockets on loopback: an address that refuses, then takes the connection; one that
// never answers (a listener whose backlog is full drops every further connect), then takes it; what can be watched;
// and the descriptors it holds, counted in /proc/self/fd, within its share however many addresses are silent.
#include "addresswatch.h"

#include "../statewait.h"

#include <QDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <tuple>
#include <vector>

namespace {

using Answer = CWatchSchedule::Answer;

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A TCP port on 127.0.0.1 that refuses connections until Listen, then takes them.
class Port
{
public:
    Port()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Port()
    {
        for (int fd : m_clients)
            close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    int Number() const { return m_port; }
    bool Listen(int backlog = 16) { return listen(m_fd, backlog) == 0; }
    // Connects until one is left waiting (its SYN dropped): the backlog is full, and every later connect goes
    // unanswered. True once that is so.
    bool FillBacklog()
    {
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_port));
            m_clients.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                continue;
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, 300) == 0)
                return true; // unanswered
        }
        return false;
    }
    // Takes every connection waiting: the backlog has room again.
    void Drain()
    {
        for (int fd : m_clients)
            close(fd);
        m_clients.clear();
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            close(fd);
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};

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
};

// A device's port refuses (its service is down), then takes the connection: the watch tells the change once.
void TestAddressWatch::refusedThenTaken()
{
    Port port;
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
    Port port;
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

// A thousand silent addresses, the share planned from a desktop's 1,024 open files: the descriptors the watch holds
// (its checks' sockets, the epoll, the event descriptor), counted by the system, never pass the share, and the share
// is used.
void TestAddressWatch::descriptorsWithinTheShare()
{
    Port port;
    QVERIFY(port.Listen(0));
    QVERIFY(port.FillBacklog());
    const CWatchSchedule::Limits limits = CWatchSchedule::Limits::ForResources(1024);
    QCOMPARE(limits.sockets, 128);
    const int before = OpenDescriptors();
    Told told;
    CAddressWatch watch(limits, told.Callback());
    constexpr int kAddresses = 1000;
    for (int id = 1; id <= kAddresses; ++id)
        QVERIFY(watch.Watch(id, "127.0.0.1", port.Number()));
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
}

QTEST_GUILESS_MAIN(TestAddressWatch)
#include "tst_addresswatch.moc"
