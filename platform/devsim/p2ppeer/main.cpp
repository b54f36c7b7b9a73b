// devsim-p2ppeer: the P2P side of one simulated device, started by devsim for a device with a "p2p-id".
//
//   devsim-p2ppeer <server port> <p2p id> <version> <device address> <device port>
//
// Registers the id with devsim's P2P server (on 127.0.0.1), accepts the sessions clients open to it and serves
// the tunnel's device side: a connect request (0xFF01) for 127.0.0.1 and the device's own port opens a TCP
// connection to the device, data on a connection's channel goes both ways, 0xFF02 closes it. Any other target
// is refused. Commands on stdin, one a line: "silent", "back", "goodbye", "drop <percent>". It exits when stdin
// closes (devsim ended).
#include "p2pserverlink.h"
#include "p2psession.h"
#include "p2ptunnel.h"
#include "p2putil.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_deviceAddress;
unsigned short g_devicePort = 0;

struct Link {
    int sock = -1;
    std::thread reader;
};

std::mutex g_lock;
std::map<std::pair<int, int>, std::shared_ptr<Link>> g_links; // (session, connection) -> TCP link

// Sends from the device side never run on a session thread (which must stay free to take acknowledgements).
std::mutex g_workLock;
std::condition_variable g_work;
std::deque<std::pair<int, int>> g_refusals; // (session, connection) to tell "closed"

void sendClose(int session, int connection)
{
    unsigned char m[P2P_CONTROL_SIZE] = {};
    P2pPutN16(m, uint16_t(connection));
    P2pSessionSend(session, P2P_CONTROL_CHANNEL, P2P_CLOSE_REQUEST, m, sizeof(m), 1);
}

void closeLink(int session, int connection)
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_links.find({session, connection});
        if (it == g_links.end())
            return;
        link = it->second;
        g_links.erase(it);
    }
    shutdown(link->sock, SHUT_RDWR);
    if (link->reader.joinable() && link->reader.get_id() != std::this_thread::get_id())
        link->reader.join();
    else if (link->reader.joinable())
        link->reader.detach();
    close(link->sock);
}

void openLink(int session, int connection, const char *host, unsigned short port)
{
    if (strcmp(host, "127.0.0.1") != 0 || port != g_devicePort) {
        std::lock_guard<std::mutex> g(g_workLock);
        g_refusals.emplace_back(session, connection);
        g_work.notify_one();
        return;
    }
    sockaddr_in to;
    P2pFillAddress(&to, g_deviceAddress.c_str(), g_devicePort);
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0 || connect(sock, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
        if (sock >= 0)
            close(sock);
        std::lock_guard<std::mutex> g(g_workLock);
        g_refusals.emplace_back(session, connection);
        g_work.notify_one();
        return;
    }
    auto link = std::make_shared<Link>();
    link->sock = sock;
    std::lock_guard<std::mutex> g(g_lock);
    g_links[{session, connection}] = link;
    link->reader = std::thread([session, connection, sock] {
        char buf[10400];
        for (;;) {
            const ssize_t n = recv(sock, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            if (P2pSessionSend(session, connection, 0, buf, int(n), 1) <= 0)
                break;
        }
        bool mine;
        {
            std::lock_guard<std::mutex> g2(g_lock);
            mine = g_links.count({session, connection}) > 0;
        }
        if (mine) {
            sendClose(session, connection);
            std::lock_guard<std::mutex> g2(g_workLock);
            g_refusals.emplace_back(-session, connection); // close the link from the worker
            g_work.notify_one();
        }
    });
}

int onFramed(int session, int channel, int command, const void *data, int length)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (channel == P2P_CONTROL_CHANNEL) {
        if (length < P2P_CONTROL_SIZE)
            return 0;
        const int connection = P2pGetN16(p);
        if (command == P2P_CONNECT_REQUEST) {
            char host[21];
            P2pFieldText(host, sizeof(host), p + 2, 20);
            openLink(session, connection, host, P2pGetN16(p + 22));
        } else if (command == P2P_CLOSE_REQUEST) {
            std::lock_guard<std::mutex> g(g_workLock);
            g_refusals.emplace_back(-session, connection);
            g_work.notify_one();
        }
        return 0;
    }
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_links.find({session, channel});
        if (it != g_links.end())
            link = it->second;
    }
    if (link && P2pSendAll(link->sock, p, size_t(length)) < 0)
        return 0;
    return 0;
}

void onEnded(int session, int)
{
    std::lock_guard<std::mutex> g(g_workLock);
    g_refusals.emplace_back(-session, -1);
    g_work.notify_one();
}

void worker()
{
    for (;;) {
        std::pair<int, int> job;
        {
            std::unique_lock<std::mutex> g(g_workLock);
            g_work.wait(g, [] { return !g_refusals.empty(); });
            job = g_refusals.front();
            g_refusals.pop_front();
        }
        if (job.first > 0) {
            sendClose(job.first, job.second);
        } else if (job.second >= 0) {
            closeLink(-job.first, job.second);
        } else {
            std::vector<int> conns;
            {
                std::lock_guard<std::mutex> g(g_lock);
                for (auto &l : g_links)
                    if (l.first.first == -job.first)
                        conns.push_back(l.first.second);
            }
            for (int c : conns)
                closeLink(-job.first, c);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: devsim-p2ppeer <server port> <p2p id> <version> <device address> <device port>\n");
        return 2;
    }
    g_deviceAddress = argv[4];
    g_devicePort = static_cast<unsigned short>(atoi(argv[5]));
    if ((ntohl(inet_addr(g_deviceAddress.c_str())) >> 24) != 127)
        return 2;
    // Every candidate address this peer announces stays on loopback.
    P2pSetLocalAddresses("127.0.0.1");
    P2pSetLoopbackOnly(true);
    P2pSetProtocolVersion(atoi(argv[3]));
    P2pSessionCallbacks cb{};
    cb.framedData = onFramed;
    cb.ended = onEnded;
    if (!P2pStartServerLink("127.0.0.1", unsigned(atoi(argv[1])), argv[2], 0, &cb))
        return 1;
    std::thread(worker).detach();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "silent") {
            P2pSetSendLoss(100);
        } else if (line == "back") {
            P2pSetSendLoss(0);
        } else if (line.rfind("drop ", 0) == 0) {
            P2pSetSendLoss(atoi(line.c_str() + 5));
        } else if (line == "goodbye") {
            for (int s = 1; s <= P2P_MAX_SESSIONS; ++s)
                if (P2pSessionState(s, nullptr) == 1)
                    P2pCloseSession(s);
        }
        std::printf("OK\n");
        std::fflush(stdout);
    }
    _exit(0);
}
