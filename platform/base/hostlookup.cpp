/*
 * Turns a host name into the text of its first usable address, through a replaceable function or
 * the system's resolver. Literal addresses are returned at once. Other names are resolved in a
 * blocking call when no cancel flag is given, and otherwise by an asynchronous request polled in
 * short slices. A replacement function is not handed the cancel flag.
 */
#include "hostlookup.h"

#include <QHostAddress>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace platform {
namespace {

std::mutex g_lookupMutex;
HostLookup g_lookup;

constexpr int kCancelCheckMs = 20;

QString FirstAddress(const addrinfo *list)
{
    for (const addrinfo *p = list; p; p = p->ai_next) {
        if (!p->ai_addr)
            continue;
        const QHostAddress address(p->ai_addr);
        if (!address.isNull())
            return address.toString();
    }
    return QString();
}

// The resolver's request, left to glibc's own thread when a cancelled look-up
// could not take it back: that thread writes into it until it ends, so it is
// never freed then.
struct Request
{
    // block points into name and hints, so the three share one heap object and must stay unchanged
    // while the resolver works.
    QByteArray name;
    addrinfo hints;
    gaicb block;
};

QString SystemLookup(const QString &name, const std::atomic<bool> *cancel)
{
    // A literal address needs no resolver.
    const QHostAddress literal(name);
    if (!literal.isNull())
        return literal.toString();
    // Internationalised names go to the resolver in their ASCII form; a name that has none comes
    // back empty and does not resolve.
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty())
        return QString();
    if (!cancel) {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *list = nullptr;
        if (::getaddrinfo(ace.constData(), nullptr, &hints, &list) != 0)
            return QString();
        const QString found = FirstAddress(list);
        ::freeaddrinfo(list);
        return found;
    }
    auto *request = new Request;
    request->name = ace;
    std::memset(&request->hints, 0, sizeof request->hints);
    request->hints.ai_family = AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_flags = AI_ADDRCONFIG;
    std::memset(&request->block, 0, sizeof request->block);
    request->block.ar_name = request->name.constData();
    request->block.ar_request = &request->hints;
    gaicb *list[1] = {&request->block};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete request;
        return QString();
    }
    // 20 ms is 20,000,000 ns, which fits tv_nsec, as that must stay below one second.
    const timespec slice = {0, kCancelCheckMs * 1000000L};
    while (::gai_error(&request->block) == EAI_INPROGRESS) {
        if (cancel->load()) {
            // EAI_CANCELED means the request never ran, so there is no result to free. EAI_ALLDONE
            // means it finished before the cancel, so a successful one has an address list to free
            // first. With any other answer the request stays allocated.
            const int taken = ::gai_cancel(&request->block);
            if (taken == EAI_ALLDONE && ::gai_error(&request->block) == 0)
                ::freeaddrinfo(request->block.ar_result);
            // Otherwise still in glibc's hands: left to it (see Request).
            if (taken == EAI_CANCELED || taken == EAI_ALLDONE)
                delete request;
            return QString();
        }
        // The return value is not needed: after a timeout, a signal or completion, the loop
        // condition asks for the state again.
        const gaicb *waiting[1] = {&request->block};
        ::gai_suspend(waiting, 1, &slice);
    }
    QString found;
    if (::gai_error(&request->block) == 0) {
        found = FirstAddress(request->block.ar_result);
        ::freeaddrinfo(request->block.ar_result);
    }
    delete request;
    return found;
}

} // namespace

QString LookupHostAddress(const QString &name, const std::atomic<bool> *cancel)
{
    HostLookup lookup;
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        // Copied so that a long look-up runs without the lock and SetHostLookup need not wait for
        // it.
        lookup = g_lookup;
    }
    return lookup ? lookup(name) : SystemLookup(name, cancel);
}

void SetHostLookup(HostLookup lookup)
{
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}

} // namespace platform
