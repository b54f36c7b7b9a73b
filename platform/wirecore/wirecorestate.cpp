/*
 * Holds what the operations share: one process-wide State, a last error for each thread, and
 * conversions of results, times, addresses and text. A playback operation, for example, finds its
 * login with FindLogin, which sets the error itself when there is none, then talks to the device
 * without the state lock and passes the result to Done, which records the error and gives 1 or 0.
 * HandOverEarly serves live streams, replaying the frames that were kept until the data callback
 * was set. The time functions convert in opposite directions in the local time zone, and both text
 * functions go through one iconv helper.
 */
#include "wirecorestate.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <iconv.h>

namespace wirecore {

namespace {
// One value per thread: a failure must be read on the thread where it happened, and a failure on
// another thread does not overwrite it.
thread_local int t_lastError = WIRECORE_ERR_NONE;
}

State &GetState()
{
    static State *state = new State; // lives to the end of the process: callbacks may still look at it
    return *state;
}

void SetError(int code) { t_lastError = code; }
int LastError() { return t_lastError; }

int ErrorFromResult(int result)
{
    switch (result) {
    case devsim::Ok: return WIRECORE_ERR_NONE;
    case devsim::BadPassword: return WIRECORE_ERR_PASSWORD;
    case devsim::WrongMake: return WIRECORE_ERR_REFUSED;
    case devsim::NotLoggedIn: return WIRECORE_ERR_REFUSED;
    case devsim::BadChannel: return WIRECORE_ERR_REFUSED;
    case devsim::BadHandle: return WIRECORE_ERR_HANDLE;
    case devsim::NotFound: return WIRECORE_ERR_REFUSED;
    case devsim::BadRequest: return WIRECORE_ERR_REFUSED;
    case devsim::Unsupported: return WIRECORE_ERR_UNSUPPORTED;
    case devsim::Busy: return WIRECORE_ERR_BUSY;
    case devsim::ConnectFailed: return WIRECORE_ERR_CONNECT;
    case devsim::Timeout:
    case devsim::ConnectTimeout: return WIRECORE_ERR_TIMEOUT;
    case devsim::Disconnected: return WIRECORE_ERR_DISCONNECTED;
    case devsim::AddressRefused: return WIRECORE_ERR_ADDRESS;
    case devsim::NoResources: return WIRECORE_ERR_RESOURCES;
    default: return WIRECORE_ERR_REFUSED;
    }
}

int Done(int result)
{
    SetError(ErrorFromResult(result));
    return result == devsim::Ok ? 1 : 0;
}

std::shared_ptr<Login> FindLogin(int handle)
{
    State &s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.logins.find(handle);
    if (it == s.logins.end()) {
        SetError(s.started ? WIRECORE_ERR_HANDLE : WIRECORE_ERR_NOT_STARTED);
        return nullptr;
    }
    // The caller shares ownership, so the login outlives its removal from the table by another
    // thread.
    return it->second;
}

// Reads and changes early and delivering, so the caller must hold deliverLock.
bool Stream::HandOverEarly()
{
    if (delivering)
        return true;
    if (!data.IsSet())
        return false;
    delivering = true;
    for (const auto &e : early) {
        // The frame points into early's own storage, which is why the list is cleared only after
        // the loop.
        WirecoreFrame f{e.first, e.second.data(), static_cast<int>(e.second.size())};
        data.Call(handle, static_cast<const WirecoreFrame *>(&f));
    }
    early.clear();
    return true;
}

bool IsStarted()
{
    State &s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.started)
        SetError(WIRECORE_ERR_NOT_STARTED);
    return s.started;
}

WirecoreTime ToWirecoreTime(int64_t unixTime)
{
    WirecoreTime t;
    std::memset(&t, 0, sizeof(t));
    time_t tt = static_cast<time_t>(unixTime);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv))
        return t;
    t.year = tmv.tm_year + 1900;
    t.month = tmv.tm_mon + 1;
    t.day = tmv.tm_mday;
    t.weekday = tmv.tm_wday;
    t.hour = tmv.tm_hour;
    t.minute = tmv.tm_min;
    t.second = tmv.tm_sec;
    return t;
}

int64_t FromSixInts(const int *t)
{
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    tmv.tm_year = t[0] - 1900;
    tmv.tm_mon = t[1] - 1;
    tmv.tm_mday = t[2];
    tmv.tm_hour = t[3];
    tmv.tm_min = t[4];
    tmv.tm_sec = t[5];
    // -1 lets mktime work out whether summer time applies; 0 would shift summer times by an hour
    // where clocks change.
    tmv.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tmv));
}

bool ParseIpv4(const std::string &text, unsigned char out[4])
{
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    std::memcpy(out, &a.s_addr, 4); // network order: first octet first
    return true;
}

std::string FormatIpv4(const unsigned char ip[4])
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return buf;
}

namespace {

std::string Convert(const char *from, const char *to, const char *text, size_t len)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text, len);
    // Four output bytes for each input byte are ample both ways: a two-byte CP936 character
    // becomes three bytes in UTF-8, for instance.
    std::string out(len * 4 + 4, '\0');
    char *in = const_cast<char *>(text);
    size_t inLeft = len;
    char *o = &out[0];
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            // Invalid or incomplete input loses one byte and conversion goes on, so "A", a stray
            // 0xFF and "B" give "AB". Any other error ends the loop and keeps what was converted
            // so far.
            if (errno == EILSEQ || errno == EINVAL) {
                ++in; // skip a byte that does not convert
                --inLeft;
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

void Utf8ToDevice(const std::string &utf8, char *out, size_t size)
{
    std::memset(out, 0, size);
    if (size == 0)
        return;
    std::string s = Convert("UTF-8", "CP936", utf8.data(), utf8.size());
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    // do not cut a two-byte character in half
    size_t i = 0;
    while (i < n) {
        // A set high bit marks the first of two bytes. With size 3 and "A" plus one two-byte
        // character, n is 2; the walk reaches 1, the next step would end at 3, so only "A" is
        // copied.
        size_t step = (static_cast<unsigned char>(s[i]) & 0x80) ? 2 : 1;
        if (i + step > n)
            break;
        i += step;
    }
    std::memcpy(out, s.data(), i);
}

std::string DeviceToUtf8(const char *text, size_t size)
{
    // strnlen stops at size, so a device field filled to the end without a NUL is read no further.
    return Convert("CP936", "UTF-8", text, strnlen(text, size));
}

} // namespace wirecore
