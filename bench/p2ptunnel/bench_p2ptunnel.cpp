// Prints the throughput of one P2P tunnel mapping on loopback, for a stream peer (version 40) and a datagram
// peer (version 35), each without loss and with 5 % of the datagrams dropped on both sides.
//
//   build/bench/p2ptunnel/bench_p2ptunnel [seconds per run, default 3]
#include "devsimfixture.h"
#include "p2pserverlink.h"
#include "p2ptunnel.h"
#include "p2putil.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The "device": accepts connections on 127.0.0.1 and writes bytes as fast as they are taken.
class BulkSource
{
public:
    BulkSource()
    {
        // Port 0 lets the system pick a free port, so the number can be read back only once the
        // socket is bound. The thread starts last because Run uses m_listener straight away.
        m_listener = P2pListenTcp(0, "127.0.0.1");
        m_port = P2pLocalPort(m_listener);
        m_thread = std::thread([this] { Run(); });
    }
    ~BulkSource()
    {
        // The flag goes first, then the join, then the close, so Run never works on a closed
        // descriptor.
        m_stop = true;
        m_thread.join();
        P2pCloseSocket(&m_listener);
    }
    unsigned short Port() const { return static_cast<unsigned short>(m_port); }

private:
    void Run()
    {
        std::vector<char> block(8192, 'x');
        while (!m_stop) {
            if (P2pWaitReadable(m_listener, 100000) <= 0)
                continue;
            int s = accept(m_listener, nullptr, nullptr);
            if (s < 0)
                continue;
            // One client is served at a time: the next connection is accepted only after a send to
            // this one has failed.
            while (!m_stop) {
                pollfd p{s, POLLOUT, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without
                // it SIGPIPE would end the whole benchmark when a run closes its side.
                if (send(s, block.data(), block.size(), MSG_NOSIGNAL) <= 0)
                    break;
            }
            close(s);
        }
    }

    int m_listener = 0;
    unsigned m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Tests the condition before the clock, so one that already holds succeeds without sleeping. It is
// polled every 20 ms on the calling thread, and the wait can overrun ms by about one sleep.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Reads through the mapping for `seconds`; the rate in MB/s, or -1.
double Measure(unsigned short localPort, int seconds)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(localPort);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    std::vector<char> buf(65536);
    qint64 bytes = 0;
    QElapsedTimer t;
    // The clock starts after the connect, so setting up the connection does not lower the rate.
    t.start();
    while (t.elapsed() < seconds * 1000) {
        pollfd p{s, POLLIN, 0};
        // The 200 ms limit lets the loop look at the clock even when no data arrives. A run can
        // therefore last slightly longer than asked, or end early when the connection closes,
        // which is why the rate is divided by the measured time.
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = recv(s, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        bytes += n;
    }
    const double elapsed = t.elapsed() / 1000.0;
    close(s);
    // A megabyte is 1048576 bytes here: 31457280 bytes in 3.0 s give 30 / 3.0 = 10 MB/s.
    return bytes / 1048576.0 / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and qMax raises that to one second.
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    CDevsimFixture sim;
    // An empty port list counts as a failed start, because the first port is used below for both
    // the service and the peers.
    if (!sim.Start("p2p-port = 0\n[device spare]\nmake = rowan\n") || sim.P2pPorts().isEmpty()) {
        std::fprintf(stderr, "devsim did not start: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    BulkSource source;
    P2pSetLocalAddresses("127.0.0.1");
    P2pSetLoopbackOnly(true);
    P2pStartService("127.0.0.1", static_cast<unsigned short>(sim.P2pPorts()[0]), "");
    if (!WaitFor([] { return P2pGetLinkState() == 1; }, 30000)) {
        std::fprintf(stderr, "the link did not come up\n");
        return 1;
    }
    std::printf("P2P tunnel, one mapping on loopback, %d s per run\n", seconds);
    for (int version : {40, 35}) {
        const QString id = QString("BENCH%1-P2P").arg(version);
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(PEER_PROGRAM, {QString::number(sim.P2pPorts()[0]), id, QString::number(version), "127.0.0.1",
                                  QString::number(source.Port())});
        // A running process is not enough: the mapping is opened by id, so the id has to be known
        // first.
        if (!peer.waitForStarted(10000) ||
            !WaitFor([&] { return P2pIsPeerId(id.toUtf8().constData()) == 1; }, 30000)) {
            std::fprintf(stderr, "the device side %s did not register\n", qPrintable(id));
            return 1;
        }
        for (int loss : {0, 5}) {
            // The peer takes its loss rate over standard input and this process sets its own, both
            // before the mapping opens, so opening it is subject to the loss too.
            peer.write(QString("drop %1\n").arg(loss).toUtf8());
            peer.waitForBytesWritten(1000);
            P2pSetSendLoss(loss);
            // A positive result is the local port that Measure connects to. Otherwise there is
            // nothing to wait for or close, and the row reads "no connection".
            const int port = P2pOpenMapping(id.toUtf8().constData(), source.Port(), 0);
            const bool up = port > 0 && WaitFor([&] { return P2pGetMappingState(uint16_t(port), nullptr) == 1; }, 60000);
            const double rate = up ? Measure(uint16_t(port), seconds) : -1;
            std::printf("  %s peer (version %d), %d %% datagram loss: %s\n", version >= 36 ? "stream  " : "datagram",
                        version, loss, rate < 0 ? "no connection" : qPrintable(QString("%1 MB/s").arg(rate, 0, 'f', 2)));
            std::fflush(stdout);
            if (port > 0)
                P2pCloseMapping(uint16_t(port));
        }
        // The next peer registers before its first run sets a rate, so the 5 % would otherwise
        // still apply during that registration.
        P2pSetSendLoss(0);
        peer.closeWriteChannel();
        // The peer gets up to five seconds to end by itself, since the QProcess destructor kills a
        // process that is still running.
        peer.waitForFinished(5000);
    }
    P2pStopService();
    sim.Stop();
    return 0;
}
