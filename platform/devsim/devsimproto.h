// The devsim wire protocol, spoken between the simulated devices (the devsim program) and every SDK stand-in
// (through the devsim client library). It is ours; nothing outside this project speaks it.
//
// Transport: one TCP connection per login, to the device's own address:port (loopback only). LAN search and
// set-over-LAN use UDP datagrams to devsim's search port on 127.0.0.1 (same message format, one message a datagram).
//
// Framing (all integers little-endian):
//   uint32 length   bytes that follow this field (8 + payload), at most kMaxMessage
//   uint16 type     MsgType; a reply has kReplyBit set on the request's type
//   uint16 flags    0 (reserved)
//   uint32 seq      the client's request number, echoed in the reply; 0 for unsolicited messages
//   payload         fields in the order documented for the type, encoded as:
//                   i32 / i64 little-endian; str and blob = u32 byte count + bytes (str is UTF-8, no NUL)
//
// Every reply starts with i32 result (Result: 0 success, else an error) followed by the fields documented "reply".
// A connection must log in (Login) before any other request but Ping; otherwise NotLoggedIn.
//
// Requests (client -> device) and their replies:
//   Login        str make (empty: any), str user, str password
//                reply: DeviceInfo fields (see WriteDeviceInfo)
//   Logout       -                                  reply: -   (the device then closes the connection)
//   Ping         -                                  reply: -
//   StreamStart  i32 channel, i32 stream (0 main, 1 sub)            reply: i32 streamId
//                then Frame messages follow until StreamStop
//   StreamStop   i32 streamId                       reply: -   (no Frame of that stream after the reply)
//   KeyFrame     i32 channel, i32 stream            reply: -   (journaled; the stream jumps to its next key frame)
//   Sound        i32 streamId, i32 on               reply: -   (journaled; Audio frames flow while on)
//   ConfigGet    str key, i32 channel               reply: blob value (NotFound when the device has none)
//   ConfigSet    str key, i32 channel, blob value   reply: -   (journaled)
//   Ptz          i32 channel, i32 command, i32 v1, i32 v2, i32 v3, i32 stop, i32 presetOp (PresetOp), i32 preset
//                reply: -   (journaled; the device keeps the presets per channel)
//   PresetList   i32 channel                        reply: i32 n, n x i32 preset
//   Tour         i32 channel, i32 tour, i32 op (TourOp), i32 point, i32 value   reply: -   (journaled; the device
//                keeps its tours per channel: numbered points of preset, dwell and speed)
//   TourList     i32 channel, i32 tour              reply: i32 n, n x (i32 point, i32 preset, i32 dwell, i32 speed)
//                in point order
//   Subscribe    i32 on                             reply: -   (Event messages follow while on; on subscribing the
//                                                              device first sends every event active now)
//   TalkStart    -                                  reply: i32 talkId
//   TalkData     i32 talkId, blob audio             no reply; the device echoes it as TalkEcho
//                (journaled as "talk-data <length> <first 8 bytes in hex, space-separated>")
//   TalkStop     i32 talkId                         reply: -
//   RecordFind   i32 channel, i32 type (0 all), i64 start, i64 end (Unix time), i32 max
//                reply: i32 n, n x Record (i32 channel, i32 type, i64 start, i64 end, i32 size, str name)
//   PlayStart    i32 channel, i64 start, i64 end, str fileName (empty: by time)   reply: i32 playId, i32 total
//                then PlayData messages, a PlayPos each second and a final PlayPos with position -1
//   PlayStop     i32 playId                         reply: -
//   PlayControl  i32 playId, i32 code (0 pause, 1 resume, 2 seek to byte value, 3 faster, 4 slower,
//                5 as fast as the client reads: downloads), i32 value   reply: -
//   PictureGet   str name                          reply: blob JPEG (NotFound for no such picture); pictures are
//                found by RecordFind with type kRecordPicture (channel, 5, time, time, JPEG bytes, name)
//   Control      i32 value                          reply: -   (journaled: reboot, restore, ... by the make's value)
//
// Unsolicited (device -> client, seq 0):
//   Frame        i32 streamId, i32 frameType (FrameType), i64 timestampMs, blob data (one access unit, Annex B)
//                A device configured with "send-stamps = 1" puts its send time into every live video frame: an SEI
//                NAL unit (type 6, user data unregistered) just before the first slice, whose 32-byte payload is the
//                16 bytes "ORV3-SEND-STAMP!" and the send time as 16 lower-case hex digits: microseconds of
//                CLOCK_MONOTONIC, the system-wide clock any process on the machine reads with clock_gettime.
//                Decoders skip the unit. devsim::FindSendStamp reads it back.
//   Event        i32 channel, i32 kind (EventKind), i32 active (1 raised, 0 ended)
//   TalkEcho     i32 talkId, blob audio
//   PlayData     i32 playId, i32 frameType, blob data
//                (each access unit carries its recording time: after its parameter sets, an H.264 SEI NAL unit
//                00 00 00 01 06, payload type 05 (user data unregistered), size 0x20, the 16 bytes
//                kRecordTimeSeiId, then the time in seconds since 1970 as 16 lower-case hexadecimal digits, then
//                0x80; a play library reads it back as the picture's time)
//   PlayPos      i32 playId, i32 total, i32 position (-1 finished)
//
// UDP (to the search port of devsim, answers from it):
//   Search       str make (empty: all)              one SearchAnswer datagram per device that is present:
//   SearchAnswer str make, str address, i32 port, str mac, DeviceInfo fields
//   SetNet       str make, str mac, str address, i32 port, blob block   -> reply (same seq): i32 result
//                the device of that MAC takes the new address/port (a loopback address) and keeps the block as
//                its "net" configuration
//
// Configuration keys are free texts chosen by each SDK stand-in (e.g. "wirecore.20"); a few are the device's own:
//   "channel-name" (per channel, UTF-8 text), "net" (the network block last set over the LAN).
#ifndef DEVSIMPROTO_H
#define DEVSIMPROTO_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace devsim {

constexpr uint32_t kMaxMessage = 16u * 1024u * 1024u;
constexpr uint16_t kReplyBit = 0x8000;
constexpr int kHeaderSize = 12;
// The identifier of the recording-time SEI message of playback data (see PlayData).
constexpr char kRecordTimeSeiId[17] = "ORV3-record-time";
constexpr int kRecordTimeSeiPayload = 0x20;

enum MsgType : uint16_t {
    Login = 1, Logout = 2, Ping = 3,
    StreamStart = 10, StreamStop = 11, KeyFrame = 12, Sound = 13,
    ConfigGet = 20, ConfigSet = 21,
    Ptz = 30, PresetList = 31, Tour = 32, TourList = 33,
    Subscribe = 40,
    TalkStart = 50, TalkData = 51, TalkStop = 52,
    RecordFind = 60, PlayStart = 61, PlayStop = 62, PlayControl = 63, PictureGet = 64,
    Control = 70,
    // unsolicited
    Frame = 100, Event = 101, TalkEcho = 102, PlayData = 103, PlayPos = 104,
    // UDP
    Search = 200, SearchAnswer = 201, SetNet = 202
};

enum Result : int32_t {
    Ok = 0,
    BadPassword = 1,   // user or password refused
    WrongMake = 2,     // the device is of another make
    NotLoggedIn = 3,
    BadChannel = 4,
    BadHandle = 5,
    NotFound = 6,      // no such configuration / record
    BadRequest = 7,    // malformed or unknown request
    Unsupported = 8,
    Busy = 9,
    // client-side results (never on the wire)
    ConnectFailed = 100,  // the connection refused (nothing listens at the port), or no way to the address
    Timeout = 101,        // a request not answered within its wait
    Disconnected = 102,   // the connection closed (by the device, or lost) before the answer
    AddressRefused = 103, // not a loopback address: nothing was sent
    ConnectTimeout = 104, // the connect not answered within its wait (the device's queue full, packets dropped)
    NoResources = 105     // no socket or thread could be had on this side (the process's or system's limit)
};

enum FrameType : int32_t { FrameVideoI = 1, FrameVideoP = 2, FrameAudio = 3 };

// RecordFind's type for the pictures of the catalogue (type 0 finds recordings only).
constexpr int32_t kRecordPicture = 5;
// PlayControl's code turning A-law audio (one 8 kHz chunk after each video frame) on (value 1) or off (0).
constexpr int32_t kPlaySound = 6;

enum EventKind : int32_t {
    EventAlarmInput = 1, EventMotion = 2, EventVideoLoss = 3, EventVideoBlind = 4, EventDiskFull = 5,
    EventDiskError = 6
};

enum PresetOp : int32_t { PresetNone = 0, PresetSet = 1, PresetGoto = 2, PresetClear = 3 };

// Tour edits: set a point's preset, dwell or speed (the point is made when missing), delete a point, clear the tour.
enum TourOp : int32_t { TourSetPreset = 1, TourSetDwell = 2, TourSetSpeed = 3, TourDeletePoint = 4, TourClear = 5 };

struct TourPoint {
    int32_t point = 0;
    int32_t preset = 0;
    int32_t dwell = 0;
    int32_t speed = 0;
};

// What a login and a search answer tell about the device.
struct DeviceInfo {
    std::string make;          // "rowan", "larch", ... (config "make")
    std::string name;          // the device's name in the config
    std::string kind;          // "DVR", "NVR", "IPC", "HVR", "IVR", "MVR"
    int32_t channels = 0;      // analog / own video channels
    int32_t ipChannels = 0;
    int32_t alarmInputs = 0;
    int32_t alarmOutputs = 0;
    int32_t disks = 0;
    int32_t deviceValue = 0;
    std::string firmware;
    std::string typeText;
    std::string serial;
    std::string mac;
    int64_t deviceTime = 0;    // the device clock now, seconds since 1970 (local time of the device)
    std::vector<std::string> channelNames;
    // Sent after the channel names; a message without them keeps these defaults.
    int32_t typeCode = 0;      // the make's own device type code (config "type-code")
    int32_t firstChannel = 1;  // number of the first own channel in the make's numbering
    int32_t firstIpChannel = 33;
};

// ---- Field encoding -------------------------------------------------------------------------------------------------
class Writer {
public:
    Writer &I32(int32_t v) { Raw(&v, 4); return *this; }
    Writer &I64(int64_t v) { Raw(&v, 8); return *this; }
    Writer &Str(const std::string &s) { return Blob(s.data(), s.size()); }
    Writer &Blob(const void *p, size_t n)
    {
        I32(static_cast<int32_t>(n));
        Raw(p, n);
        return *this;
    }
    Writer &Blob(const std::vector<uint8_t> &b) { return Blob(b.data(), b.size()); }
    const std::vector<uint8_t> &Data() const { return m_data; }

private:
    // little-endian hosts only (x86-64 / aarch64 Linux)
    void Raw(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        m_data.insert(m_data.end(), b, b + n);
    }
    std::vector<uint8_t> m_data;
};

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
    bool Ok() const { return m_ok; }
    size_t Remaining() const { return static_cast<size_t>(m_end - m_p); }
    int32_t I32() { int32_t v = 0; Raw(&v, 4); return v; }
    int64_t I64() { int64_t v = 0; Raw(&v, 8); return v; }
    std::string Str()
    {
        const uint8_t *p = nullptr;
        size_t n = BlobRef(&p);
        return std::string(reinterpret_cast<const char *>(p ? p : m_p), n);
    }
    std::vector<uint8_t> Blob()
    {
        const uint8_t *p = nullptr;
        size_t n = BlobRef(&p);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    // Points into the message; valid while the message is.
    size_t BlobRef(const uint8_t **p)
    {
        int32_t n = I32();
        if (!m_ok || n < 0 || static_cast<size_t>(m_end - m_p) < static_cast<size_t>(n)) {
            m_ok = false;
            *p = nullptr;
            return 0;
        }
        *p = m_p;
        m_p += n;
        return static_cast<size_t>(n);
    }

private:
    void Raw(void *v, size_t n)
    {
        if (!m_ok || static_cast<size_t>(m_end - m_p) < n) {
            m_ok = false;
            return;
        }
        std::memcpy(v, m_p, n);
        m_p += n;
    }
    const uint8_t *m_p;
    const uint8_t *m_end;
    bool m_ok = true;
};

inline void WriteDeviceInfo(Writer &w, const DeviceInfo &d)
{
    w.Str(d.make).Str(d.name).Str(d.kind).I32(d.channels).I32(d.ipChannels).I32(d.alarmInputs).I32(d.alarmOutputs)
        .I32(d.disks).I32(d.deviceValue).Str(d.firmware).Str(d.typeText).Str(d.serial).Str(d.mac).I64(d.deviceTime)
        .I32(static_cast<int32_t>(d.channelNames.size()));
    for (const std::string &n : d.channelNames)
        w.Str(n);
    w.I32(d.typeCode).I32(d.firstChannel).I32(d.firstIpChannel);
}

inline bool ReadDeviceInfo(Reader &r, DeviceInfo *d)
{
    d->make = r.Str(); d->name = r.Str(); d->kind = r.Str();
    d->channels = r.I32(); d->ipChannels = r.I32(); d->alarmInputs = r.I32(); d->alarmOutputs = r.I32();
    d->disks = r.I32(); d->deviceValue = r.I32();
    d->firmware = r.Str(); d->typeText = r.Str(); d->serial = r.Str(); d->mac = r.Str();
    d->deviceTime = r.I64();
    int32_t n = r.I32();
    if (!r.Ok() || n < 0 || n > 1024)
        return false;
    d->channelNames.clear();
    for (int32_t i = 0; i < n && r.Ok(); ++i)
        d->channelNames.push_back(r.Str());
    if (r.Ok() && r.Remaining() >= 12) {
        d->typeCode = r.I32();
        d->firstChannel = r.I32();
        d->firstIpChannel = r.I32();
    }
    return r.Ok();
}

// A whole message: header + payload.
inline std::vector<uint8_t> Pack(uint16_t type, uint32_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> m(kHeaderSize + payload.size());
    uint32_t length = static_cast<uint32_t>(8 + payload.size());
    uint16_t flags = 0;
    std::memcpy(&m[0], &length, 4);
    std::memcpy(&m[4], &type, 2);
    std::memcpy(&m[6], &flags, 2);
    std::memcpy(&m[8], &seq, 4);
    if (!payload.empty())
        std::memcpy(&m[kHeaderSize], payload.data(), payload.size());
    return m;
}

struct Header {
    uint32_t length = 0; // bytes after the length field
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t seq = 0;
};

// Reads the header at p (kHeaderSize bytes); false when the length is out of bounds.
inline bool ParseHeader(const uint8_t *p, Header *h)
{
    std::memcpy(&h->length, p, 4);
    std::memcpy(&h->type, p + 4, 2);
    std::memcpy(&h->flags, p + 6, 2);
    std::memcpy(&h->seq, p + 8, 4);
    return h->length >= 8 && h->length <= kMaxMessage;
}

// True for a dotted IPv4 address text in 127.0.0.0/8 (or "localhost").
inline bool IsLoopbackAddress(const std::string &address)
{
    if (address == "localhost")
        return true;
    unsigned a[4];
    char tail = 0;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return false;
    for (unsigned v : a)
        if (v > 255)
            return false;
    return a[0] == 127;
}

// The send-time stamp of a live video frame (see Frame): the SEI unit to put before its first slice, and the
// reader. Microseconds of CLOCK_MONOTONIC.
constexpr char kSendStampTag[] = "ORV3-SEND-STAMP!";

inline std::string MakeSendStampSei(uint64_t micros)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(micros));
    std::string sei("\x00\x00\x00\x01\x06\x05\x20", 7);
    sei.append(kSendStampTag, 16);
    sei.append(hex, 16);
    sei.push_back('\x80');
    return sei;
}

// Finds a stamp in a block of stream data; false when it has none.
inline bool FindSendStamp(const uint8_t *data, size_t length, uint64_t *micros)
{
    if (!data || length < 34)
        return false;
    for (size_t i = 0; i + 34 <= length; ++i) {
        if (data[i] != 0x06 || data[i + 1] != 0x05 || data[i + 2] != 0x20 ||
            std::memcmp(data + i + 3, kSendStampTag, 16) != 0)
            continue;
        unsigned long long v = 0;
        char hex[17];
        std::memcpy(hex, data + i + 19, 16);
        hex[16] = 0;
        if (std::sscanf(hex, "%16llx", &v) != 1)
            return false;
        *micros = v;
        return true;
    }
    return false;
}

} // namespace devsim

#endif // DEVSIMPROTO_H
