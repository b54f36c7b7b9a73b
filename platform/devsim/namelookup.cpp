/*
 * Asks a TCP service on loopback which address and port belong to a name, with one request line
 * and one reply line over a connection that lasts for a single call. The service port is read from
 * the environment on every call. NameServerDown covers a missing port as well as an exchange that
 * ends without a complete reply line. NameUnknown means that the name cannot be sent or that the
 * reply line holds no loopback address with a port.
 */
#include "namelookup.h"

#include <algorithm>
#include <chrono>

#include "devsimproto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace devsim {

NameResult ResolveRegisteredName(const std::string &name, std::string *address, int *port, int timeoutMs,
                                 const std::function<bool()> &cancelled)
{
    const char *portText = std::getenv("DEVSIM_NAME_PORT");
    // atoi gives 0 for text that is not a number, so that case ends like an unset variable.
    const int servicePort = portText ? std::atoi(portText) : 0;
    if (servicePort <= 0 || servicePort > 65535)
        return NameServerDown;
    // The name goes into a one-line request, where a space or line break would change what is
    // asked.
    if (name.empty() || name.size() > 128 || name.find_first_of(" \r\n") != std::string::npos)
        return NameUnknown;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NameServerDown;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(servicePort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    NameResult result = NameServerDown;
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        const std::string request = "resolve " + name + "\n";
        std::string line;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            // Waited for in slices, so that a cancel is seen.
            constexpr int kSliceMs = 20;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // With 50 ms left and a cancel callback, the polls last up to 20, 20 and 10 ms.
            // Without a callback one poll takes all the time left.
            const auto readable = [&]() {
                for (;;) {
                    if (cancelled && cancelled())
                        return false;
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count();
                    if (left <= 0)
                        return false;
                    pollfd p{fd, POLLIN, 0};
                    const int ready = poll(&p, 1, cancelled ? int(std::min<long long>(left, kSliceMs)) : int(left));
                    // A closed connection also counts as ready; recv then returns 0 and ends the
                    // read loop.
                    if (ready != 0)
                        return ready == 1;
                }
            };
            // The reply can arrive in pieces. The size limit stops a peer that never sends a
            // newline, and the result then stays NameServerDown.
            while (line.find('\n') == std::string::npos && line.size() < 512 && readable()) {
                char buf[256];
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                line.append(buf, static_cast<size_t>(n));
            }
        }
        char found[64] = {};
        int foundPort = 0;
        if (line.find('\n') != std::string::npos) {
            // The width 63 leaves room in found for the terminating zero.
            if (std::sscanf(line.c_str(), "found %63s %d", found, &foundPort) == 2 && IsLoopbackAddress(found)) {
                if (address)
                    *address = found;
                if (port)
                    *port = foundPort;
                result = NameFound;
            } else {
                result = NameUnknown;
            }
        }
    }
    close(fd);
    return result;
}

} // namespace devsim
