/*
 * Shell calls to ip and tc build the drop in the kernel, and a real connect then proves it. Enter
 * has to succeed first: it creates class 1:2, whose queue refuses packets, and steers the range
 * into it. DropAddress adds or removes filters aimed at that same class, and Dropped reads its
 * queue's counter. No state is kept in the process itself; it all sits on the namespace's loopback
 * device.
 */
#include "droppedroute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kNet = "127.79.0.0/16";
constexpr int kProbePort = 9;

bool Run(const std::string &command, std::string *error)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    *error = "failed: " + command;
    return false;
}

// Whether a connect to the route stays unanswered for ms (neither taken nor refused).
bool Unanswered(int ms)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kProbePort);
    inet_pton(AF_INET, DroppedRoute::Address(0).c_str(), &a.sin_addr);
    bool quiet = false;
    // Non-blocking, so a pending connect reports EINPROGRESS; any immediate result counts as
    // answered.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Zero means the time ran out; a refusal would also wake poll, through its error events.
        quiet = poll(&p, 1, ms) == 0;
    }
    close(fd);
    return quiet;
}

} // namespace

namespace DroppedRoute {

std::string Address(int i)
{
    return "127.79." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

bool Enter(std::string *error)
{
    if (unshare(CLONE_NEWNET) != 0) {
        *error = std::string("a network namespace of its own: ") + std::strerror(errno)
            + " (needs the superuser, or run it under `unshare -r`)";
        return false;
    }
    const std::string tc = "tc ";
    // Each step needs the ones before it, and && stops at the first failure, so *error names that
    // command. Unmatched traffic falls to class 1:1 and still flows.
    const bool set = Run("ip link set lo up", error)
        && Run(tc + "qdisc add dev lo root handle 1: htb default 1 r2q 100000", error)
        && Run(tc + "class add dev lo parent 1: classid 1:1 htb rate 40gbit", error)
        && Run(tc + "class add dev lo parent 1: classid 1:2 htb rate 40gbit", error)
        && Run(tc + "qdisc add dev lo parent 1:2 handle 20: pfifo limit 0", error)
        && Run(tc + "filter add dev lo parent 1: protocol ip prio 1 u32 match ip dst " + kNet + " flowid 1:2", error);
    if (!set) {
        *error += " (needs iproute2's ip and tc, and the kernel's htb, pfifo and u32)";
        return false;
    }
    if (!Unanswered(300)) {
        *error = std::string("a connect to ") + kNet + " was answered: the drop is not in force";
        return false;
    }
    return true;
}

bool DropAddress(const std::string &address, bool on, std::string *error)
{
    // Filters of their own priorities (2: to it, 3: from it), so that passing it again deletes only them.
    const std::string filter = "tc filter ";
    // Deletes by priority alone; address plays no part here.
    if (!on)
        return Run(filter + "del dev lo parent 1: protocol ip prio 2", error)
            && Run(filter + "del dev lo parent 1: protocol ip prio 3", error);
    return Run(filter + "add dev lo parent 1: protocol ip prio 2 u32 match ip dst " + address + "/32 flowid 1:2", error)
        && Run(filter + "add dev lo parent 1: protocol ip prio 3 u32 match ip src " + address + "/32 flowid 1:2", error);
}

long long Dropped()
{
    FILE *p = popen("tc -s qdisc show dev lo parent 1:2 2>/dev/null", "r");
    if (!p)
        return -1;
    char line[512];
    // Stays -1 when no line carries the counter.
    long long dropped = -1;
    while (std::fgets(line, sizeof line, p)) {
        const char *d = std::strstr(line, "(dropped ");
        // Skips the 9 characters of "(dropped "; atoll stops at the first non-digit, so "(dropped
        // 42," gives 42.
        if (d)
            dropped = std::atoll(d + 9);
    }
    pclose(p);
    return dropped;
}

} // namespace DroppedRoute
