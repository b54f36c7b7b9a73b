#include "devsimclient.h"
#include "threadstart.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;

int WaitMs(int ms) { return ms > 0 ? ms : 5000; }

// What a connect's error says: the device's side answered with a refusal (or there is no way to it), or nothing
// answered in time.
int ConnectResultOf(int error)
{
    return error == ETIMEDOUT ? ConnectTimeout : ConnectFailed;
}

bool ToSockaddr(const std::string &address, int port, sockaddr_in *sa)
{
    if (!IsLoopbackAddress(address) || port <= 0 || port > 65535)
        return false;
    std::memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    const char *text = address == "localhost" ? "127.0.0.1" : address.c_str();
    return inet_pton(AF_INET, text, &sa->sin_addr) == 1 && (ntohl(sa->sin_addr.s_addr) >> 24) == 127;
}

bool SendAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Sends without blocking: 1 all sent, 0 nothing sent (the line is full), -1 cut short or failed.
int SendNoWait(int fd, const uint8_t *p, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        ssize_t k = ::send(fd, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sent == 0)
            return 0;
        if (k <= 0)
            return -1;
        sent += static_cast<size_t>(k);
    }
    return 1;
}

// One writer at a time on a connection; a writer may give up after a while (a plain mutex and condition
// variable rather than a timed mutex, so that thread checkers follow it).
class WriteGate {
public:
    bool Enter(int waitMs = -1)
    {
        std::unique_lock<std::mutex> g(m_lock);
        auto free = [this] { return !m_busy; };
        if (waitMs < 0)
            m_free.wait(g, free);
        else if (!m_free.wait_for(g, std::chrono::milliseconds(waitMs), free))
            return false;
        m_busy = true;
        return true;
    }
    void Leave()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_busy = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    bool m_busy = false;
};

// Handler kinds, combined with an id into one key for the in-flight bookkeeping.
enum Kind : int64_t { KStream = 1, KEvent = 2, KTalk = 3, KPlay = 4, KDisconnect = 5 };
int64_t Key(Kind k, int id) { return (static_cast<int64_t>(k) << 32) | static_cast<uint32_t>(id); }

} // namespace

struct Pending {
    bool done = false;
    int32_t result = Timeout;
    std::vector<uint8_t> payload; // reply fields after the result
    // Runs on the reader thread when a successful reply arrives, before any later message is handled.
    std::function<void(Reader &)> onOk;
};

struct Client::Impl {
    std::atomic<int> fd{-1};
    int keepAliveMs = 0;
    std::atomic<bool> closing{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> loggingOut{false}; // the device closing the connection now is expected
    std::atomic<uint32_t> nextSeq{1};
    WriteGate writeGate;

    std::mutex lock; // guards everything below
    std::condition_variable cv;
    // The reader thread: taken by whichever Close gets it first; every other Close waits for readerEnded.
    std::thread reader;
    std::thread::id readerId;
    bool started = false;     // a reader thread was started
    bool readerEnded = false; // it has made its last call
    bool over = false;        // the connection is over: a request made now would never be answered
    std::map<uint32_t, std::shared_ptr<Pending>> pending;
    std::map<int64_t, std::shared_ptr<void>> handlers; // key -> std::function<...> (typed by kind)
    int64_t inFlight = 0;

    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool OnReader()
    {
        std::lock_guard<std::mutex> g(lock);
        return started && std::this_thread::get_id() == readerId;
    }

    template <class F> void SetHandler(int64_t key, F fn)
    {
        std::lock_guard<std::mutex> g(lock);
        if (fn)
            handlers[key] = std::make_shared<F>(std::move(fn));
        else
            handlers.erase(key);
    }

    // Removes the handler and waits until a call of it in progress on the reader thread has returned.
    void RemoveHandler(int64_t key)
    {
        std::unique_lock<std::mutex> g(lock);
        handlers.erase(key);
        if (started && std::this_thread::get_id() == readerId)
            return;
        cv.wait(g, [&] { return inFlight != key; });
    }

    // Calls the handler under key with args, outside the lock, marked in flight.
    template <class F, class... Args> void Dispatch(int64_t key, Args &&...args)
    {
        std::shared_ptr<void> h;
        {
            std::lock_guard<std::mutex> g(lock);
            if (closing)
                return;
            auto it = handlers.find(key);
            if (it == handlers.end())
                return;
            h = it->second;
            inFlight = key;
        }
        (*static_cast<F *>(h.get()))(std::forward<Args>(args)...);
        {
            std::lock_guard<std::mutex> g(lock);
            inFlight = 0;
        }
        cv.notify_all();
    }

    bool Send(uint16_t type, uint32_t seq, const Writer &w)
    {
        std::vector<uint8_t> m = Pack(type, seq, w.Data());
        writeGate.Enter();
        const bool sent = connected && fd >= 0 && SendAll(fd, m.data(), m.size());
        writeGate.Leave();
        return sent;
    }

    // What the reader thread sends itself (keep-alive, stops): it waits only briefly for another sender and never
    // for room on the line, so that a peer that stopped reading cannot hold up the reader, which must notice the loss.
    bool TrySend(uint16_t type, const Writer &w)
    {
        std::vector<uint8_t> m = Pack(type, 0, w.Data());
        if (!writeGate.Enter(200))
            return false;
        const int rc = connected && fd >= 0 ? SendNoWait(fd, m.data(), m.size()) : 0;
        if (rc < 0)
            ::shutdown(fd, SHUT_RDWR); // a message cut short leaves the line unframed: the connection is over
        writeGate.Leave();
        return rc > 0;
    }

    // A stop asked for from inside a handler is sent without waiting for its reply (only this thread could read
    // it), so that the device still ends what the handler stopped.
    int Stop(uint16_t type, const Writer &w, int timeoutMs)
    {
        if (OnReader())
            return TrySend(type, w) ? Ok : Busy;
        return Request(type, w, timeoutMs);
    }

    // Sends a request and waits for its reply; *reply gets the fields after the result.
    int Request(uint16_t type, const Writer &w, int timeoutMs, std::vector<uint8_t> *reply = nullptr,
                std::function<void(Reader &)> onOk = nullptr)
    {
        if (!connected)
            return Disconnected;
        uint32_t seq = nextSeq++;
        auto p = std::make_shared<Pending>();
        p->onOk = std::move(onOk);
        {
            std::lock_guard<std::mutex> g(lock);
            if (started && std::this_thread::get_id() == readerId)
                return Busy; // the reply could only be read by this very thread
            if (over)
                return Disconnected; // the reader has already failed what was waiting
            pending[seq] = p;
        }
        if (!Send(type, seq, w)) {
            std::lock_guard<std::mutex> g(lock);
            pending.erase(seq);
            return Disconnected;
        }
        std::unique_lock<std::mutex> g(lock);
        cv.wait_for(g, std::chrono::milliseconds(WaitMs(timeoutMs)), [&] { return p->done; });
        pending.erase(seq);
        if (!p->done)
            return Timeout;
        if (reply)
            *reply = std::move(p->payload);
        return p->result;
    }

    void HandleReply(const Header &h, const uint8_t *body, size_t n)
    {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = pending.find(h.seq);
            if (it != pending.end())
                p = it->second;
        }
        Reader r(body, n);
        int32_t result = r.I32();
        if (!r.Ok())
            result = BadRequest;
        uint16_t type = h.type & ~kReplyBit;
        if (!p) {
            // A late answer to a request that timed out: do not leave a stream or talk running on the device.
            if (result == Ok && (type == StreamStart || type == TalkStart || type == PlayStart)) {
                int32_t id = r.I32();
                Writer w;
                w.I32(id);
                TrySend(type == StreamStart ? StreamStop : type == TalkStart ? TalkStop : PlayStop, w);
            }
            return;
        }
        if (result == Ok && p->onOk) {
            Reader hook(body + 4, n - 4);
            p->onOk(hook);
        }
        {
            std::lock_guard<std::mutex> g(lock);
            p->result = result;
            p->payload.assign(body + 4, body + n);
            p->done = true;
        }
        cv.notify_all();
    }

    void HandleMessage(const Header &h, const uint8_t *body, size_t n)
    {
        if (h.type & kReplyBit) {
            if (n >= 4)
                HandleReply(h, body, n);
            return;
        }
        Reader r(body, n);
        switch (h.type) {
        case Frame: {
            int32_t id = r.I32(), type = r.I32();
            int64_t ts = r.I64();
            const uint8_t *data = nullptr;
            size_t len = r.BlobRef(&data);
            if (r.Ok())
                Dispatch<FrameFn>(Key(KStream, id), id, type, ts, data, len);
            break;
        }
        case Event: {
            int32_t ch = r.I32(), kind = r.I32(), active = r.I32();
            if (r.Ok())
                Dispatch<EventFn>(Key(KEvent, 0), ch, kind, active != 0);
            break;
        }
        case TalkEcho: {
            int32_t id = r.I32();
            const uint8_t *data = nullptr;
            size_t len = r.BlobRef(&data);
            if (r.Ok())
                Dispatch<TalkFn>(Key(KTalk, id), id, data, len);
            break;
        }
        case PlayData: {
            int32_t id = r.I32(), type = r.I32();
            const uint8_t *data = nullptr;
            size_t len = r.BlobRef(&data);
            if (r.Ok())
                Dispatch<PlayDataFn>(Key(KPlay, id), id, type, data, len);
            break;
        }
        case PlayPos: {
            int32_t id = r.I32(), total = r.I32(), pos = r.I32();
            if (r.Ok())
                Dispatch<PlayPosFn>(Key(KPlay, -id - 1), id, total, pos);
            break;
        }
        default:
            break; // unknown unsolicited message: ignored so that the protocol can grow
        }
    }

    void Run()
    {
        std::vector<uint8_t> buf;
        buf.reserve(256 * 1024);
        uint8_t chunk[65536];
        auto lastRx = Clock::now();
        auto lastTx = Clock::now();
        int reason = Disconnected;
        while (!closing) {
            int waitMs = keepAliveMs > 0 ? keepAliveMs / 2 : 500;
            pollfd pfd{fd, POLLIN, 0};
            int pr = ::poll(&pfd, 1, waitMs);
            if (closing)
                break;
            if (pr < 0 && errno == EINTR)
                continue;
            if (pr == 0) {
                if (keepAliveMs > 0) {
                    auto now = Clock::now();
                    if (now - lastRx > std::chrono::milliseconds(3 * keepAliveMs)) {
                        reason = Timeout;
                        break;
                    }
                    if (now - lastTx > std::chrono::milliseconds(keepAliveMs)) {
                        TrySend(Ping, Writer());
                        lastTx = now;
                    }
                }
                continue;
            }
            ssize_t k = ::recv(fd, chunk, sizeof(chunk), 0);
            if (k < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (k <= 0)
                break;
            lastRx = Clock::now();
            buf.insert(buf.end(), chunk, chunk + k);
            size_t off = 0;
            bool bad = false;
            while (buf.size() - off >= static_cast<size_t>(kHeaderSize)) {
                Header h;
                if (!ParseHeader(&buf[off], &h)) {
                    bad = true;
                    break;
                }
                size_t total = 4 + h.length;
                if (buf.size() - off < total)
                    break;
                HandleMessage(h, &buf[off + kHeaderSize], total - kHeaderSize);
                off += total;
                if (closing)
                    break;
            }
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(off));
            if (bad)
                break;
        }
        connected = false;
        // A sender blocked on a peer that stopped reading returns now; the descriptor stays open until the end.
        if (!closing)
            ::shutdown(fd, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> g(lock);
            over = true;
            for (auto &it : pending) {
                if (it.second->done)
                    continue; // answered before the connection went
                it.second->done = true;
                it.second->result = Disconnected;
            }
        }
        cv.notify_all();
        if (!closing && !loggingOut)
            Dispatch<DisconnectFn>(Key(KDisconnect, 0), reason);
        {
            std::lock_guard<std::mutex> g(lock);
            readerEnded = true;
        }
        cv.notify_all();
    }
};

Client::Client() : d(std::make_shared<Impl>()) {}

Client::~Client() { Close(); }

void Client::SetKeepAlive(int intervalMs) { d->keepAliveMs = intervalMs > 0 ? intervalMs : 0; }

void Client::SetDisconnectHandler(DisconnectFn fn)
{
    if (fn)
        d->SetHandler(Key(KDisconnect, 0), std::move(fn));
    else
        d->RemoveHandler(Key(KDisconnect, 0));
}

int Client::Connect(const std::string &address, int port, int timeoutMs)
{
    sockaddr_in sa;
    if (!ToSockaddr(address, port, &sa))
        return AddressRefused;
    int fd;
    {
        // The descriptor is made and dropped under the lock, so that a Close meanwhile never shuts down a number
        // already given to another file.
        std::lock_guard<std::mutex> g(d->lock);
        if (d->fd >= 0 || d->closing)
            return Busy;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return OutOfResources(errno) ? NoResources : ConnectFailed;
        d->fd = fd;
    }
    auto fail = [this, fd](int result) {
        std::lock_guard<std::mutex> g(d->lock);
        if (!d->closing) {
            // Free for another try; after a Close the descriptor stays until the end, as for a connection.
            ::close(fd);
            d->fd = -1;
        }
        return result;
    };
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    // A refusal (or no way to the address) is told apart from a connect nobody answers: a device whose queue of
    // connections is full, or whose packets are dropped, lets the connect wait until the deadline.
    int result = rc == 0 ? Ok : ConnectResultOf(errno);
    if (rc < 0 && errno == EINPROGRESS) {
        // In short steps, so that a Close from another thread ends the wait at once.
        const auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs(timeoutMs));
        result = ConnectTimeout;
        while (!d->closing) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd pfd{fd, POLLOUT, 0};
            const int pr = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
            if (pr < 0 && errno != EINTR) {
                result = ConnectFailed;
                break;
            }
            if (pr <= 0)
                continue;
            int err = 0;
            socklen_t len = sizeof(err);
            result = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ? ConnectFailed
                     : err == 0                                             ? Ok
                                                                            : ConnectResultOf(err);
            break;
        }
        if (d->closing)
            result = ConnectFailed; // cut off by a Close: no answer of the device's
    }
    if (result != Ok)
        return fail(result);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::lock_guard<std::mutex> g(d->lock);
    if (d->closing)
        return ConnectFailed; // closed while connecting: the descriptor was shut down
    d->connected = true;
    std::shared_ptr<Impl> impl = d;
    // Started under the lock: the reader's id is known before it looks at anything.
    if (!TryStartThread(&d->reader, [impl] { impl->Run(); })) {
        // No thread to read the connection with: this connect fails, the client may try again.
        d->connected = false;
        ::close(fd);
        d->fd = -1;
        return NoResources;
    }
    d->readerId = d->reader.get_id();
    d->started = true;
    return Ok;
}

int Client::Login(const std::string &make, const std::string &user, const std::string &password, DeviceInfo *info,
                  int timeoutMs)
{
    Writer w;
    w.Str(make).Str(user).Str(password);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::Login, w, timeoutMs, &reply);
    if (rc == Ok && info) {
        Reader r(reply.data(), reply.size());
        if (!ReadDeviceInfo(r, info))
            return BadRequest;
    }
    return rc;
}

int Client::Logout(int timeoutMs)
{
    d->loggingOut = true;
    int rc = d->Request(devsim::Logout, Writer(), timeoutMs);
    Close();
    return rc;
}

void Client::Shut()
{
    d->closing = true;
    std::lock_guard<std::mutex> g(d->lock);
    if (d->fd >= 0)
        ::shutdown(d->fd, SHUT_RDWR);
}

void Client::Close()
{
    d->closing = true;
    std::thread reader;
    bool onReader = false;
    {
        std::unique_lock<std::mutex> g(d->lock);
        if (d->fd >= 0)
            ::shutdown(d->fd, SHUT_RDWR);
        onReader = d->started && std::this_thread::get_id() == d->readerId;
        reader.swap(d->reader);
        // Any number of callers may close at once: one joins, each returns only once the reader has made its last
        // call (a handler closing its own connection returns at once: the reader ends after it).
        if (!onReader)
            d->cv.wait(g, [this] { return !d->started || d->readerEnded; });
        d->connected = false;
        d->handlers.clear();
    }
    if (reader.joinable()) {
        if (onReader)
            reader.detach();
        else
            reader.join();
    }
}

bool Client::IsConnected() const { return d->connected; }

int Client::StartStream(int channel, int stream, FrameFn fn, int *streamId, int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(stream);
    std::vector<uint8_t> reply;
    Impl *impl = d.get();
    int rc = d->Request(devsim::StreamStart, w, timeoutMs, &reply, [impl, fn](Reader &r) {
        int32_t id = r.I32();
        impl->SetHandler(Key(KStream, id), fn);
    });
    if (rc == Ok) {
        Reader r(reply.data(), reply.size());
        int32_t id = r.I32();
        if (streamId)
            *streamId = id;
    }
    return rc;
}

int Client::StopStream(int streamId, int timeoutMs)
{
    d->RemoveHandler(Key(KStream, streamId));
    Writer w;
    w.I32(streamId);
    return d->Stop(devsim::StreamStop, w, timeoutMs);
}

int Client::RequestKeyFrame(int channel, int stream, int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(stream);
    return d->Request(devsim::KeyFrame, w, timeoutMs);
}

int Client::SetSound(int streamId, bool on, int timeoutMs)
{
    Writer w;
    w.I32(streamId).I32(on ? 1 : 0);
    return d->Request(devsim::Sound, w, timeoutMs);
}

int Client::GetConfig(const std::string &key, int channel, std::vector<uint8_t> *value, int timeoutMs)
{
    Writer w;
    w.Str(key).I32(channel);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::ConfigGet, w, timeoutMs, &reply);
    if (rc == Ok && value) {
        Reader r(reply.data(), reply.size());
        *value = r.Blob();
    }
    return rc;
}

int Client::SetConfig(const std::string &key, int channel, const void *data, size_t length, int timeoutMs)
{
    Writer w;
    w.Str(key).I32(channel).Blob(data, length);
    return d->Request(devsim::ConfigSet, w, timeoutMs);
}

int Client::SendPtz(int channel, int command, int v1, int v2, int v3, int stop, int presetOp, int preset,
                    int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(command).I32(v1).I32(v2).I32(v3).I32(stop).I32(presetOp).I32(preset);
    return d->Request(devsim::Ptz, w, timeoutMs);
}

int Client::ListPresets(int channel, std::vector<int> *presets, int timeoutMs)
{
    Writer w;
    w.I32(channel);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::PresetList, w, timeoutMs, &reply);
    if (rc == Ok && presets) {
        Reader r(reply.data(), reply.size());
        int32_t n = r.I32();
        presets->clear();
        for (int32_t i = 0; i < n && r.Ok(); ++i)
            presets->push_back(r.I32());
    }
    return rc;
}

int Client::EditTour(int channel, int tour, int op, int point, int value, int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(tour).I32(op).I32(point).I32(value);
    return d->Request(devsim::Tour, w, timeoutMs);
}

int Client::ListTour(int channel, int tour, std::vector<TourPoint> *points, int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(tour);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::TourList, w, timeoutMs, &reply);
    if (rc == Ok && points) {
        Reader r(reply.data(), reply.size());
        int32_t n = r.I32();
        points->clear();
        for (int32_t i = 0; i < n && r.Ok(); ++i) {
            TourPoint p;
            p.point = r.I32();
            p.preset = r.I32();
            p.dwell = r.I32();
            p.speed = r.I32();
            if (r.Ok())
                points->push_back(p);
        }
    }
    return rc;
}

int Client::Subscribe(EventFn fn, int timeoutMs)
{
    d->SetHandler(Key(KEvent, 0), std::move(fn));
    Writer w;
    w.I32(1);
    int rc = d->Request(devsim::Subscribe, w, timeoutMs);
    if (rc != Ok)
        d->RemoveHandler(Key(KEvent, 0));
    return rc;
}

int Client::Unsubscribe(int timeoutMs)
{
    d->RemoveHandler(Key(KEvent, 0));
    Writer w;
    w.I32(0);
    return d->Stop(devsim::Subscribe, w, timeoutMs);
}

int Client::RoundTrip(int timeoutMs)
{
    return d->Request(devsim::Ping, Writer(), timeoutMs);
}

int Client::StartTalk(TalkFn fn, int *talkId, int timeoutMs)
{
    std::vector<uint8_t> reply;
    Impl *impl = d.get();
    int rc = d->Request(devsim::TalkStart, Writer(), timeoutMs, &reply, [impl, fn](Reader &r) {
        int32_t id = r.I32();
        impl->SetHandler(Key(KTalk, id), fn);
    });
    if (rc == Ok && talkId) {
        Reader r(reply.data(), reply.size());
        *talkId = r.I32();
    }
    return rc;
}

int Client::SendTalk(int talkId, const void *data, size_t length)
{
    Writer w;
    w.I32(talkId).Blob(data, length);
    return d->Send(devsim::TalkData, 0, w) ? Ok : Disconnected;
}

int Client::StopTalk(int talkId, int timeoutMs)
{
    d->RemoveHandler(Key(KTalk, talkId));
    Writer w;
    w.I32(talkId);
    return d->Stop(devsim::TalkStop, w, timeoutMs);
}

int Client::FindRecords(int channel, int type, int64_t start, int64_t end, int max, std::vector<Record> *records,
                        int timeoutMs)
{
    Writer w;
    w.I32(channel).I32(type).I64(start).I64(end).I32(max);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::RecordFind, w, timeoutMs, &reply);
    if (rc == Ok && records) {
        Reader r(reply.data(), reply.size());
        int32_t n = r.I32();
        records->clear();
        for (int32_t i = 0; i < n && r.Ok(); ++i) {
            Record rec;
            rec.channel = r.I32();
            rec.type = r.I32();
            rec.start = r.I64();
            rec.end = r.I64();
            rec.size = r.I32();
            rec.name = r.Str();
            if (r.Ok())
                records->push_back(rec);
        }
        if (!r.Ok())
            return BadRequest;
    }
    return rc;
}

int Client::StartPlayback(int channel, int64_t start, int64_t end, const std::string &fileName, PlayDataFn dataFn,
                          PlayPosFn posFn, int *playId, int *total, int timeoutMs)
{
    Writer w;
    w.I32(channel).I64(start).I64(end).Str(fileName);
    std::vector<uint8_t> reply;
    Impl *impl = d.get();
    int rc = d->Request(devsim::PlayStart, w, timeoutMs, &reply, [impl, dataFn, posFn](Reader &r) {
        int32_t id = r.I32();
        impl->SetHandler(Key(KPlay, id), dataFn);
        impl->SetHandler(Key(KPlay, -id - 1), posFn);
    });
    if (rc == Ok) {
        Reader r(reply.data(), reply.size());
        int32_t id = r.I32(), t = r.I32();
        if (playId)
            *playId = id;
        if (total)
            *total = t;
    }
    return rc;
}

int Client::StopPlayback(int playId, int timeoutMs)
{
    d->RemoveHandler(Key(KPlay, playId));
    d->RemoveHandler(Key(KPlay, -playId - 1));
    Writer w;
    w.I32(playId);
    return d->Stop(devsim::PlayStop, w, timeoutMs);
}

int Client::ControlPlayback(int playId, int code, int value, int timeoutMs)
{
    Writer w;
    w.I32(playId).I32(code).I32(value);
    return d->Request(devsim::PlayControl, w, timeoutMs);
}

int Client::GetPicture(const std::string &name, std::vector<uint8_t> *jpeg, int timeoutMs)
{
    Writer w;
    w.Str(name);
    std::vector<uint8_t> reply;
    int rc = d->Request(devsim::PictureGet, w, timeoutMs, &reply);
    if (rc == Ok && jpeg) {
        Reader r(reply.data(), reply.size());
        *jpeg = r.Blob();
    }
    return rc;
}

int Client::DeviceControl(int value, int timeoutMs)
{
    Writer w;
    w.I32(value);
    return d->Request(devsim::Control, w, timeoutMs);
}

// ---- UDP ------------------------------------------------------------------------------------------------------------

int SearchPort()
{
    const char *env = std::getenv("DEVSIM_SEARCH_PORT");
    int port = env ? std::atoi(env) : 0;
    return port > 0 && port < 65536 ? port : kDefaultSearchPort;
}

namespace {

// Sends one datagram to devsim's search port and hands every answer to fn until it returns false or waitMs passed.
int UdpExchange(uint16_t type, uint32_t seq, const Writer &w, int waitMs,
                const std::function<bool(const Header &, Reader &)> &fn)
{
    sockaddr_in to;
    if (!ToSockaddr("127.0.0.1", SearchPort(), &to))
        return AddressRefused;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return OutOfResources(errno) ? NoResources : ConnectFailed;
    sockaddr_in local;
    ToSockaddr("127.0.0.1", 1, &local);
    local.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local));
    std::vector<uint8_t> m = Pack(type, seq, w.Data());
    if (::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0) {
        ::close(fd);
        return ConnectFailed;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 1000);
    std::vector<uint8_t> buf(65536);
    int rc = Timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        ssize_t k = ::recv(fd, buf.data(), buf.size(), 0);
        if (k < kHeaderSize)
            continue;
        Header h;
        if (!ParseHeader(buf.data(), &h) || static_cast<size_t>(k) != 4 + h.length || h.seq != seq)
            continue;
        Reader r(buf.data() + kHeaderSize, static_cast<size_t>(k) - kHeaderSize);
        rc = Ok;
        if (!fn(h, r))
            break;
    }
    ::close(fd);
    return rc;
}

std::atomic<uint32_t> g_udpSeq{1};

} // namespace

int LanSearch(const std::string &make, int waitMs, std::vector<SearchResult> *results)
{
    results->clear();
    Writer w;
    w.Str(make);
    int rc = UdpExchange(Search, g_udpSeq++, w, waitMs, [&](const Header &h, Reader &r) {
        if (h.type != SearchAnswer)
            return true;
        SearchResult s;
        s.make = r.Str();
        s.address = r.Str();
        s.port = r.I32();
        s.mac = r.Str();
        if (s.make.empty() && s.address.empty())
            return false; // end of the list
        if (ReadDeviceInfo(r, &s.info))
            results->push_back(s);
        return true;
    });
    return rc == Timeout ? Ok : rc; // no answer: nobody there, an empty list
}

int LanSetNet(const std::string &make, const std::string &mac, const std::string &address, int port,
              const std::vector<uint8_t> &block, int waitMs)
{
    if (!IsLoopbackAddress(address))
        return AddressRefused;
    Writer w;
    w.Str(make).Str(mac).Str(address).I32(port).Blob(block);
    int result = Timeout;
    int rc = UdpExchange(SetNet, g_udpSeq++, w, waitMs, [&](const Header &h, Reader &r) {
        if (h.type != (SetNet | kReplyBit))
            return true;
        result = r.I32();
        return false;
    });
    return rc == Ok ? result : rc;
}

} // namespace devsim
