/*
 * Serves one client connection of a simulated device. Received bytes gather in a buffer, are cut
 * into messages and dispatched by type; a client must log in before it gets more than a ping
 * answered. Live streams and playbacks each have a timer that pushes frames from the device's
 * looped pictures, separately from the request path. Journal, presets, tours and config blocks
 * belong to the device, while handles, subscription and login belong to the session. Once the
 * session is frozen, incoming data is discarded and the timers send nothing more.
 */
#include "simsession.h"

#include <limits>

#include "recordtime.h"
#include "simdevice.h"
#include "simpictures.h"

#include <QDateTime>
#include <time.h>
#include <QtMath>

using namespace devsim;

namespace {

constexpr qint64 kMaxBacklog = 4 * 1024 * 1024; // bytes queued for a slow client before frames are dropped
constexpr int kAudioChunkMs = 40;               // 320 samples of 8 kHz G.711

// Encodes one 16-bit sample as G.711 A-law: sign, 3-bit exponent, 4-bit mantissa, then the
// standard inversion with 0x55. For 8000 the highest set bit is 0x1000, so the exponent is 5, the
// mantissa (8000 >> 8) & 15 = 15 and the result 0x8A.
uint8_t LinearToAlaw(int16_t pcm)
{
    int sign = (pcm >> 8) & 0x80;
    // -32768 has no positive 16-bit counterpart, so it is clamped to 32767 instead of negated.
    if (sign)
        pcm = static_cast<int16_t>(pcm == -32768 ? 32767 : -pcm);
    int value = pcm;
    int exponent = 7;
    for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    // Exponents 0 and 1 both shift by 4, as A-law's lowest two segments share one step size.
    int mantissa = (value >> (exponent == 0 ? 4 : exponent + 3)) & 0x0f;
    uint8_t alaw = static_cast<uint8_t>((exponent << 4) | mantissa);
    return static_cast<uint8_t>((alaw | (sign ^ 0x80)) ^ 0x55);
}

// The frame with its send time (devsimproto.h) put just before its first slice.
QByteArray WithSendStamp(const QByteArray &frame)
{
    // The monotonic clock does not jump when the wall time is set, but its values can only be
    // compared with readings taken on the same machine.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const std::string sei =
        devsim::MakeSendStampSei(uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u);
    // Stays 0 when no slice is found, which puts the stamp at the front of the frame.
    int at = 0;
    for (int i = 0; i + 4 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
            const int type = frame[i + 3] & 0x1F;
            // H.264 unit types 1 and 5 are the slices of ordinary and IDR pictures. Parameter sets
            // before them keep their place ahead of the stamp.
            if (type == 1 || type == 5) {
                // A start code may have four bytes. Stepping back over the extra zero keeps the
                // stamp from splitting 00 00 00 01.
                at = (i > 0 && frame[i - 1] == 0) ? i - 1 : i;
                break;
            }
        }
    }
    QByteArray out = frame;
    out.insert(at, sei.data(), int(sei.size()));
    return out;
}

// Makes A-law audio of a sine tone whose pitch tells the channels apart: channel 0 gives 400 Hz,
// channel 2 gives 600 Hz.
QByteArray ToneChunk(int channel, qint64 startMs, int samples = 8 * kAudioChunkMs)
{
    QByteArray out(samples, '\0');
    const double freq = 400.0 + 100.0 * channel;
    for (int i = 0; i < out.size(); ++i) {
        // The phase follows from the absolute sample number, so consecutive chunks join without a
        // click: a chunk starting at 40 ms begins with sample 320, just after the 320 samples of
        // the one at 0 ms.
        double t = (startMs * 8 + i) / 8000.0;
        out[i] = static_cast<char>(LinearToAlaw(static_cast<int16_t>(8000 * qSin(2 * M_PI * freq * t))));
    }
    return out;
}

} // namespace

// Takes over the socket as a child, so it is destroyed with the session.
CSimSession::CSimSession(CSimDevice *device, QTcpSocket *socket) : QObject(device), m_device(device), m_socket(socket)
{
    socket->setParent(this);
    // Turns off Nagle's algorithm, so small messages are not held back to be merged.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &CSimSession::OnReadyRead);
    // The session is destroyed later, from the event loop, because this runs inside a signal of
    // its own child socket.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_device->SessionClosed(this);
        deleteLater();
    });
}

CSimSession::~CSimSession() = default;

// Closes the connection at once and discards unsent data. The object must outlive the call, since
// OnReadyRead() calls this and its callers may still look at the session; hence deleteLater().
void CSimSession::Abort()
{
    for (Stream &s : m_streams)
        s.timer->stop();
    for (Playback &p : m_plays)
        p.timer->stop();
    // Set before the socket is aborted, so code reached through the disconnect already finds the
    // session frozen.
    m_frozen = true;
    m_socket->abort();
    // abort() on a connected socket also emits disconnected, whose handler makes the same call, so
    // the device has to cope with being told twice.
    m_device->SessionClosed(this);
    deleteLater();
}

// Makes the session mute while the connection stays open: timers stop, SendEvent() returns early
// and OnReadyRead() throws input away.
void CSimSession::Freeze()
{
    m_frozen = true;
    for (Stream &s : m_streams)
        s.timer->stop();
    for (Playback &p : m_plays)
        p.timer->stop();
}

// Reports an alarm change to this client, provided it has subscribed. The Subscribe request also
// uses it to report alarms that are already active.
void CSimSession::SendEvent(int kind, int channel, bool active)
{
    if (!m_subscribed || m_frozen)
        return;
    Writer w;
    w.I32(channel).I32(kind).I32(active ? 1 : 0);
    Send(Event, w);
}

// Rewinds matching streams to the start of their frame loop. Nothing is sent here; the next timer
// tick sends that frame.
void CSimSession::JumpToKeyFrame(int channel, int stream)
{
    for (Stream &s : m_streams)
        if (s.channel == channel && s.stream == stream)
            s.index = 0;
}

// Cuts the byte stream into messages and handles them in order. TCP may deliver half a message or
// several at once, so an incomplete tail stays in m_buffer for the next call.
void CSimSession::OnReadyRead()
{
    if (m_frozen) {
        // Reading and discarding keeps the receive buffer empty, so the client can go on sending
        // without noticing.
        m_socket->readAll();
        return;
    }
    m_buffer += m_socket->readAll();
    int off = 0;
    while (m_buffer.size() - off >= kHeaderSize) {
        Header h;
        // After a bad length the next message boundary cannot be found, so the connection is given
        // up.
        if (!ParseHeader(reinterpret_cast<const uint8_t *>(m_buffer.constData()) + off, &h)) {
            m_device->Journal("protocol-error bad length");
            Abort();
            return;
        }
        // The length field does not count its own 4 bytes, but does count the rest of the header.
        int total = static_cast<int>(4 + h.length);
        if (m_buffer.size() - off < total)
            break;
        // A copy, so pointers into the body, such as the one TalkData takes, hold until Handle()
        // returns.
        QByteArray body = m_buffer.mid(off + kHeaderSize, total - kHeaderSize);
        off += total;
        Handle(h, reinterpret_cast<const uint8_t *>(body.constData()), static_cast<size_t>(body.size()));
        CountAnswer(h.type);
        // A logout, an abort or an after-login action may have ended the session; further requests
        // already in the buffer then get no answer.
        if (m_frozen || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    m_buffer.remove(0, off);
}

// Counts requests down to an armed after-login action. With a count of 2, the second request after
// the login is still handled, then the action runs. Requests without a reply, such as TalkData,
// count too.
void CSimSession::CountAnswer(uint16_t type)
{
    if (m_afterLogin == CSimDevice::NothingAfterLogin || type == Ping || type == Login || m_frozen)
        return;
    if (--m_answersBeforeAction <= 0)
        ActAfterLogin();
}

void CSimSession::ActAfterLogin()
{
    // Disarmed before it is applied, so one login triggers the action once.
    const CSimDevice::AfterLogin what = std::exchange(m_afterLogin, CSimDevice::NothingAfterLogin);
    // The answers already written still go out before the connection closes.
    m_socket->flush();
    m_device->Apply(what);
}

// Answers a request: its type with kReplyBit set, its sequence number, then the result code ahead
// of the fields. Error answers carry no fields.
void CSimSession::Reply(const Header &h, int32_t result, const Writer &fields)
{
    Writer w;
    w.I32(result);
    std::vector<uint8_t> all = w.Data();
    all.insert(all.end(), fields.Data().begin(), fields.Data().end());
    std::vector<uint8_t> m = Pack(static_cast<uint16_t>(h.type | kReplyBit), h.seq, all);
    m_socket->write(reinterpret_cast<const char *>(m.data()), static_cast<qint64>(m.size()));
}

// Sends a message that answers no request, with sequence number 0: events, frames, playback data
// and talk echoes.
void CSimSession::Send(uint16_t type, const Writer &w)
{
    std::vector<uint8_t> m = Pack(type, 0, w.Data());
    m_socket->write(reinterpret_cast<const char *>(m.data()), static_cast<qint64>(m.size()));
}

// Carries out one request. Fields are read in wire order, as the declarators of one declaration
// are evaluated left to right; reordering them changes the protocol. Checks come before changes of
// state, so most refusals leave the session as it was.
void CSimSession::Handle(const Header &h, const uint8_t *body, size_t n)
{
    Reader r(body, n);
    const DevsimDeviceConfig &cfg = m_device->Config();
    auto validChannel = [&](int ch) { return ch >= 0 && ch < cfg.TotalChannels(); };

    if (h.type == Ping) {
        Reply(h, Ok);
        return;
    }
    if (h.type == Login) {
        std::string make = r.Str(), user = r.Str(), password = r.Str();
        if (!r.Ok()) {
            Reply(h, BadRequest);
            return;
        }
        // An empty make skips this check. It comes before the password check, so a wrong make is
        // reported even when the password is wrong too.
        if (!make.empty() && QString::fromStdString(make) != cfg.make) {
            m_device->Journal(QString("login %1 wrong-make %2").arg(QString::fromStdString(user),
                                                                      QString::fromStdString(make)));
            Reply(h, WrongMake);
            return;
        }
        if (QString::fromStdString(user) != cfg.user || QString::fromStdString(password) != cfg.password) {
            m_device->Journal(QString("login %1 refused").arg(QString::fromStdString(user)));
            Reply(h, BadPassword);
            return;
        }
        m_loggedIn = true;
        m_device->Journal(QString("login %1 ok").arg(QString::fromStdString(user)));
        Writer w;
        WriteDeviceInfo(w, m_device->Info());
        Reply(h, Ok, w);
        // Taken after the reply has been written, so the client still gets its login answer before
        // the device goes silent or drops. A count of 0 acts right away, without waiting for
        // another request.
        m_afterLogin = m_device->TakeAfterLogin(&m_answersBeforeAction);
        if (m_answersBeforeAction <= 0)
            ActAfterLogin();
        return;
    }
    if (!m_loggedIn) {
        Reply(h, NotLoggedIn);
        return;
    }

    switch (h.type) {
    case Logout:
        m_device->Journal("logout");
        Reply(h, Ok);
        // Pushes out the answer before closing. The disconnected handler then removes the session.
        m_socket->flush();
        m_socket->disconnectFromHost();
        return;
    case StreamStart: {
        int ch = r.I32(), st = r.I32();
        if (!r.Ok() || (st != 0 && st != 1)) {
            Reply(h, BadRequest);
            return;
        }
        if (!validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        // A stream without pictures is refused here, so no timer is started for it.
        if (m_device->Frames(ch, st).isEmpty()) {
            Reply(h, Unsupported);
            return;
        }
        // Asked after the validity checks, so a bad request does not use up one of the armed Busy
        // answers.
        if (m_device->TakeBusy("stream")) {
            m_device->Journal(QString("busy stream-start %1 %2").arg(ch).arg(st ? "sub" : "main"));
            Reply(h, Busy);
            return;
        }
        // Streams, talks and playbacks draw ids from one counter, so a handle of one kind is not
        // mistaken for another.
        int id = m_nextId++;
        Stream &s = m_streams[id];
        s.channel = ch;
        s.stream = st;
        s.timer = new QTimer(this);
        s.timer->setTimerType(Qt::PreciseTimer);
        // Whole milliseconds: 25 fps gives 40, 30 fps gives 33. The frame rate must be at least 1.
        s.timer->setInterval(1000 / cfg.fps);
        // Captures the id instead of a reference; SendFrame() looks it up again and does nothing
        // once the stream has been removed.
        connect(s.timer, &QTimer::timeout, this, [this, id] { SendFrame(id); });
        s.clock.start();
        m_device->Journal(QString("stream-start %1 %2").arg(ch).arg(st ? "sub" : "main"));
        Writer w;
        w.I32(id);
        // The reply goes first, so the client knows the id before a frame carries it.
        Reply(h, Ok, w);
        SendFrame(id); // the key frame at once
        s.timer->start();
        return;
    }
    case StreamStop: {
        int id = r.I32();
        if (!m_streams.contains(id)) {
            Reply(h, BadHandle);
            return;
        }
        // Journaled before StopStream(), which erases the entry these values come from.
        m_device->Journal(QString("stream-stop %1 %2").arg(m_streams[id].channel)
                              .arg(m_streams[id].stream ? "sub" : "main"));
        StopStream(id);
        Reply(h, Ok);
        return;
    }
    case KeyFrame: {
        int ch = r.I32(), st = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        m_device->Journal(QString("keyframe %1 %2").arg(ch).arg(st ? "sub" : "main"));
        m_device->KeyFrame(ch, st ? 1 : 0);
        Reply(h, Ok);
        return;
    }
    case Sound: {
        int id = r.I32(), on = r.I32();
        if (!m_streams.contains(id)) {
            Reply(h, BadHandle);
            return;
        }
        Stream &s = m_streams[id];
        s.sound = on != 0;
        // Audio starts from now. Without this, switching sound on 10 s into a stream would send
        // 250 chunks of past audio at once.
        s.audioSent = s.clock.elapsed();
        m_device->Journal(QString("sound %1 %2 %3").arg(s.channel).arg(s.stream ? "sub" : "main")
                              .arg(on ? "on" : "off"));
        Reply(h, Ok);
        return;
    }
    case ConfigGet: {
        QString key = QString::fromStdString(r.Str());
        int ch = r.I32();
        if (!r.Ok()) {
            Reply(h, BadRequest);
            return;
        }
        // Journaled before the failure check, so reads that are made to fail show up as well.
        m_device->Journal(QString("config-get %1 %2").arg(key).arg(ch));
        if (m_device->ConfigFails(key)) {
            Reply(h, BadRequest);
            return;
        }
        // Keeps a missing block apart from one that exists but is empty.
        bool found = false;
        QByteArray block = m_device->ConfigBlock(key, ch, &found);
        if (!found) {
            Reply(h, NotFound);
            return;
        }
        Writer w;
        w.Blob(block.constData(), static_cast<size_t>(block.size()));
        Reply(h, Ok, w);
        return;
    }
    case ConfigSet: {
        QString key = QString::fromStdString(r.Str());
        int ch = r.I32();
        std::vector<uint8_t> block = r.Blob();
        if (!r.Ok() || key.isEmpty()) {
            Reply(h, BadRequest);
            return;
        }
        // Only this key has its channel checked; other keys are stored with whatever number the
        // client sends.
        if (key == "channel-name" && !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        if (m_device->ConfigFails(key)) {
            m_device->Journal(QString("config-set-failed %1 %2").arg(key).arg(ch));
            Reply(h, BadRequest);
            return;
        }
        m_device->SetConfigBlock(key, ch,
                                 QByteArray(reinterpret_cast<const char *>(block.data()), static_cast<int>(block.size())));
        m_device->Journal(QString("config-set %1 %2 %3").arg(key).arg(ch).arg(block.size()));
        Reply(h, Ok);
        return;
    }
    case Ptz: {
        int ch = r.I32(), cmd = r.I32(), v1 = r.I32(), v2 = r.I32(), v3 = r.I32(), stop = r.I32(), op = r.I32(),
            preset = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        m_device->Journal(QString("ptz %1 %2 %3 %4 %5 %6").arg(ch).arg(cmd).arg(v1).arg(v2).arg(v3).arg(stop));
        // A reference into the device, so a change is seen by other sessions too.
        QSet<int> &presets = m_device->Presets(ch);
        if (op == PresetSet) {
            presets.insert(preset);
            m_device->Journal(QString("preset-set %1 %2").arg(ch).arg(preset));
        } else if (op == PresetClear) {
            presets.remove(preset);
            m_device->Journal(QString("preset-clear %1 %2").arg(ch).arg(preset));
        } else if (op == PresetGoto) {
            // The plain ptz line is already in the journal at this point, even when the preset
            // does not exist.
            if (!presets.contains(preset)) {
                Reply(h, NotFound);
                return;
            }
            m_device->Journal(QString("preset-goto %1 %2").arg(ch).arg(preset));
        }
        Reply(h, Ok);
        return;
    }
    case PresetList: {
        int ch = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        QList<int> list = m_device->Presets(ch).values();
        // QSet has no fixed order; sorting makes the answer repeatable.
        std::sort(list.begin(), list.end());
        Writer w;
        w.I32(list.size());
        for (int p : list)
            w.I32(p);
        Reply(h, Ok, w);
        return;
    }
    case Tour: {
        int ch = r.I32(), tour = r.I32(), op = r.I32(), point = r.I32(), value = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        m_device->Journal(QString("tour %1 %2 %3 %4 %5").arg(ch).arg(tour).arg(op).arg(point).arg(value));
        // A failed edit means a missing point when deleting, and bad values otherwise.
        Reply(h, m_device->EditTour(ch, tour, op, point, value) ? Ok : (op == TourDeletePoint ? NotFound : BadRequest));
        return;
    }
    case TourList: {
        int ch = r.I32(), tour = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        const QList<TourPoint> points = m_device->TourPoints(ch, tour);
        Writer w;
        w.I32(points.size());
        for (const TourPoint &p : points)
            w.I32(p.point).I32(p.preset).I32(p.dwell).I32(p.speed);
        Reply(h, Ok, w);
        return;
    }
    case Subscribe: {
        int on = r.I32();
        // Unsubscribing is not answered Busy and uses up none of the armed answers.
        if (on && m_device->TakeBusy("subscribe")) {
            m_device->Journal("busy subscribe");
            Reply(h, Busy);
            return;
        }
        m_subscribed = on != 0;
        m_device->Journal(QString("subscribe %1").arg(on ? "on" : "off"));
        Reply(h, Ok);
        // A client that subscribes late learns of alarms already on. They follow the reply, and a
        // repeated subscribe sends them again.
        if (m_subscribed)
            for (const auto &a : m_device->ActiveAlarms())
                SendEvent(a.first, a.second, true);
        return;
    }
    case TalkStart: {
        if (m_device->TakeBusy("talk")) {
            m_device->Journal("busy talk-start");
            Reply(h, Busy);
            return;
        }
        int id = m_nextId++;
        m_talks.insert(id);
        m_device->Journal("talk-start");
        Writer w;
        w.I32(id);
        Reply(h, Ok, w);
        return;
    }
    case TalkData: {
        int id = r.I32();
        const uint8_t *data = nullptr;
        size_t len = r.BlobRef(&data);
        // Data for an unknown talk, or a malformed block, is dropped silently since this request
        // has no reply. Good blocks are echoed whole.
        if (r.Ok() && m_talks.contains(id)) {
            // Each block is journaled with its length and first 8 bytes (the talk header), in hex.
            m_device->Journal(QString("talk-data %1 %2").arg(len).arg(
                QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), int(qMin<size_t>(len, 8)))
                                        .toHex(' '))));
            Writer w;
            w.I32(id).Blob(data, len);
            Send(TalkEcho, w);
        }
        return; // no reply
    }
    case TalkStop: {
        int id = r.I32();
        if (!m_talks.remove(id)) {
            Reply(h, BadHandle);
            return;
        }
        m_device->Journal("talk-stop");
        Reply(h, Ok);
        return;
    }
    case RecordFind: {
        int ch = r.I32(), type = r.I32();
        qint64 start = r.I64(), end = r.I64();
        int max = r.I32();
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        // Pictures are points in time: both ends of the range count, and they keep their
        // configured order. A negative max means no limit, 0 finds nothing.
        if (type == kRecordPicture) {
            QList<DevsimPicture> found;
            for (const DevsimPicture &picture : cfg.pictures) {
                const qint64 t = picture.time.toSecsSinceEpoch();
                if (picture.channel == ch && t >= start && t <= end && (max < 0 || found.size() < max))
                    found.append(picture);
            }
            m_device->Journal(QString("picture-find %1 %2 %3").arg(ch).arg(start).arg(end));
            Writer w;
            w.I32(found.size());
            for (const DevsimPicture &picture : found)
                w.I32(picture.channel).I32(kRecordPicture).I64(picture.time.toSecsSinceEpoch())
                    .I64(picture.time.toSecsSinceEpoch()).I32(ChannelPicture(m_device, picture.channel).size())
                    .Str(picture.name.toStdString());
            Reply(h, Ok, w);
            return;
        }
        QList<DevsimRecord> found;
        for (const DevsimRecord &rec : cfg.records) {
            qint64 s = rec.start.toSecsSinceEpoch(), e = s + rec.seconds;
            // A record matches when it overlaps the range; touching is not enough. One from 100 to
            // 160 is found for a start of 159 but not of 160. Type 0 matches every type.
            if (rec.channel == ch && (type == 0 || type == rec.type) && e > start && s < end)
                found.append(rec);
        }
        std::sort(found.begin(), found.end(),
                  [](const DevsimRecord &a, const DevsimRecord &b) { return a.start < b.start; });
        // Cut after sorting, so the earliest records are the ones kept.
        if (max >= 0 && found.size() > max)
            found = found.mid(0, max);
        m_device->Journal(QString("record-find %1 %2 %3 %4").arg(ch).arg(type).arg(start).arg(end));
        Writer w;
        w.I32(found.size());
        for (const DevsimRecord &rec : found)
            w.I32(rec.channel).I32(rec.type).I64(rec.start.toSecsSinceEpoch())
                .I64(rec.start.toSecsSinceEpoch() + rec.seconds).I32(rec.size).Str(rec.name.toStdString());
        Reply(h, Ok, w);
        return;
    }
    case PlayStart: {
        int ch = r.I32();
        qint64 start = r.I64(), end = r.I64();
        QString file = QString::fromStdString(r.Str());
        if (!r.Ok() || !validChannel(ch)) {
            Reply(h, BadChannel);
            return;
        }
        int seconds = 0, total = 0;
        qint64 recordStart = start;
        // A file name selects that record's own start, length and size; the requested times then
        // only matter without a name.
        if (!file.isEmpty()) {
            for (const DevsimRecord &rec : cfg.records)
                if (rec.name == file) {
                    seconds = rec.seconds;
                    total = rec.size;
                    recordStart = rec.start.toSecsSinceEpoch();
                }
            if (seconds == 0) {
                Reply(h, NotFound);
                return;
            }
        } else {
            // end - start must be computable: a span wider than a 64-bit count is refused.
            if (end <= start || (start < 0 && end > std::numeric_limits<qint64>::max() + start)) {
                Reply(h, BadRequest);
                return;
            }
            // Playback by time is capped at one day and gets a nominal size of 20000 bytes a
            // second: 60 s gives a total of 1200000.
            seconds = static_cast<int>(qMin<qint64>(end - start, 24 * 3600));
            total = static_cast<int>(qMin<qint64>(static_cast<qint64>(seconds) * 20000, 0x7fffffff));
        }
        if (m_device->Frames(ch, 0).isEmpty()) {
            Reply(h, Unsupported);
            return;
        }
        int id = m_nextId++;
        Playback &p = m_plays[id];
        p.channel = ch;
        p.startTime = recordStart;
        // The length in frames, 1500 for 60 s at 25 fps. SendPlay() ends the playback at this
        // count.
        p.frames = seconds * cfg.fps;
        p.total = total;
        p.timer = new QTimer(this);
        p.timer->setTimerType(Qt::PreciseTimer);
        connect(p.timer, &QTimer::timeout, this, [this, id] { SendPlay(id); });
        // The timer can only fire back in the event loop, so the reply below is still written
        // before the first data.
        RestartPlayTimer(p);
        m_device->Journal(QString("play-start %1 %2").arg(ch).arg(file.isEmpty() ? QString("%1-%2").arg(start).arg(end)
                                                                                   : file));
        Writer w;
        w.I32(id).I32(total);
        Reply(h, Ok, w);
        return;
    }
    case PictureGet: {
        const QString name = QString::fromStdString(r.Str());
        if (!r.Ok()) {
            Reply(h, BadRequest);
            return;
        }
        for (const DevsimPicture &picture : cfg.pictures) {
            if (picture.name != name)
                continue;
            const QByteArray &jpeg = ChannelPicture(m_device, picture.channel);
            // A picture without image data ends in NotFound, like an unknown name.
            if (jpeg.isEmpty())
                break;
            m_device->Journal("picture-get " + name);
            Writer w;
            w.Blob(jpeg.constData(), static_cast<size_t>(jpeg.size()));
            Reply(h, Ok, w);
            return;
        }
        Reply(h, NotFound);
        return;
    }
    case PlayStop: {
        int id = r.I32();
        if (!m_plays.contains(id)) {
            Reply(h, BadHandle);
            return;
        }
        StopPlayback(id);
        m_device->Journal("play-stop");
        Reply(h, Ok);
        return;
    }
    case PlayControl: {
        int id = r.I32(), code = r.I32(), value = r.I32();
        if (!m_plays.contains(id)) {
            Reply(h, BadHandle);
            return;
        }
        Playback &p = m_plays[id];
        switch (code) {
        case 0: p.paused = true; break;
        case 1: p.paused = false; break;
        case 2:
            if (value < 0 || (p.total > 0 && value >= p.total)) {
                Reply(h, BadRequest);
                return;
            }
            // a seek value below the total counts as a byte position; beyond the length of a playback by time
            // it is taken as seconds
            p.sent = p.total > 0 ? static_cast<int>(static_cast<qint64>(value) * p.frames / p.total) : 0;
            // The pictures restart at the head of the loop while p.sent holds the position:
            // seeking to 600000 of 1200000 with 1500 frames sets it to 750.
            p.index = 0;
            break;
        // Stops at 2, four times normal speed.
        case 3: p.speed = qMin(p.speed + 1, 2); break;
        case 4: p.speed = qMax(p.speed - 1, -2); break;
        case 5: p.speed = 99; break; // as fast as the client reads (downloads)
        case kPlaySound: p.sound = value != 0; break;
        default:
            Reply(h, BadRequest);
            return;
        }
        // Also restarts the timer SendPlay() stopped at the end, so a seek back resumes a finished
        // playback unless it is paused.
        RestartPlayTimer(p);
        m_device->Journal(QString("play-control %1 %2").arg(code).arg(value));
        Reply(h, Ok);
        return;
    }
    case Control: {
        int value = r.I32();
        m_device->Journal(QString("control %1").arg(value));
        Reply(h, Ok);
        return;
    }
    default:
        Reply(h, BadRequest);
        return;
    }
}

// Sends the next frame of a live stream, then the audio that has fallen due. Called on each timer
// tick and once directly at stream start.
void CSimSession::SendFrame(int id)
{
    auto it = m_streams.find(id);
    if (it == m_streams.end() || m_frozen)
        return;
    Stream &s = *it;
    const QVector<EncodedFrame> &frames = m_device->Frames(s.channel, s.stream);
    if (frames.isEmpty())
        return;
    if (s.index >= frames.size())
        s.index = 0;
    // The index moves on even when the frame is then dropped, so the video keeps real time for a
    // slow client.
    const EncodedFrame &f = frames[s.index++];
    if (m_socket->bytesToWrite() > kMaxBacklog)
        s.waitKey = true;
    // Later frames depend on dropped ones, so after a gap sending resumes at a key frame. A key
    // frame goes out even while the backlog is still too large.
    if (s.waitKey && !f.key)
        return;
    s.waitKey = false;
    qint64 now = s.clock.elapsed();
    Writer w;
    if (m_device->Config().sendStamps) {
        // Stamped at each send, on a copy, so looped frames carry a fresh time and the device's
        // frames stay unchanged.
        const QByteArray stamped = WithSendStamp(f.data);
        w.I32(id).I32(f.key ? FrameVideoI : FrameVideoP).I64(now).Blob(stamped.constData(),
                                                                         static_cast<size_t>(stamped.size()));
    } else {
        w.I32(id).I32(f.key ? FrameVideoI : FrameVideoP).I64(now).Blob(f.data.constData(),
                                                                         static_cast<size_t>(f.data.size()));
    }
    Send(Frame, w);
    if (s.sound) {
        // Sends the chunks whose 40 ms have fully passed: with audioSent 1000 and now 1085, those
        // at 1000 and 1040. Audio held up while waiting for a key frame is caught up here.
        while (s.audioSent + kAudioChunkMs <= now) {
            QByteArray chunk = ToneChunk(s.channel, s.audioSent);
            Writer a;
            a.I32(id).I32(FrameAudio).I64(s.audioSent).Blob(chunk.constData(), static_cast<size_t>(chunk.size()));
            Send(Frame, a);
            s.audioSent += kAudioChunkMs;
        }
    }
}

// Ends one stream; an unknown id is ignored. The timer is stopped before its entry goes, as the
// map holds the pointer to it.
void CSimSession::StopStream(int id)
{
    auto it = m_streams.find(id);
    if (it == m_streams.end())
        return;
    it->timer->stop();
    it->timer->deleteLater();
    m_streams.erase(it);
}

// Sets the timer from speed and pause state. At 25 fps speeds 1 and 2 give 20 and 10 ms, -1 and -2
// give 80 and 160 ms.
void CSimSession::RestartPlayTimer(Playback &p)
{
    const int fps = m_device->Config().fps;
    int interval = 1000 / fps;
    // Must be tested before the shift, as 99 is a marker and not a shift count. Interval 0 fires
    // on each pass of the event loop, leaving the backlog check in SendPlay() to set the pace.
    if (p.speed == 99)
        interval = 0;
    else if (p.speed > 0)
        interval >>= p.speed;
    else if (p.speed < 0)
        interval <<= -p.speed;
    p.timer->setInterval(interval);
    if (p.paused)
        p.timer->stop();
    else
        p.timer->start();
}

// Sends one recorded frame per tick, with sound if asked for and regular position reports.
void CSimSession::SendPlay(int id)
{
    auto it = m_plays.find(id);
    if (it == m_plays.end() || m_frozen)
        return;
    Playback &p = *it;
    if (m_socket->bytesToWrite() > kMaxBacklog)
        return; // the client is behind: wait, playback has no real time to keep
    const int fps = m_device->Config().fps;
    // Position -1 marks the end. The entry stays in m_plays, so the client can still seek or must
    // stop it.
    if (p.sent >= p.frames) {
        Writer w;
        w.I32(id).I32(p.total).I32(-1);
        Send(PlayPos, w);
        p.timer->stop();
        return;
    }
    const QVector<EncodedFrame> &frames = m_device->Frames(p.channel, 0);
    if (p.index >= frames.size())
        p.index = 0;
    const EncodedFrame &f = frames[p.index++];
    Writer w;
    // Gives the looped picture the time of its place in the record: frame 750 at 25 fps lies 30 s
    // after the start.
    const QByteArray data = WithRecordTime(f.data, p.startTime + p.sent / qMax(1, fps));
    w.I32(id).I32(f.key ? FrameVideoI : FrameVideoP).Blob(data.constData(), static_cast<size_t>(data.size()));
    Send(PlayData, w);
    if (p.sound) {
        // One frame's time of A-law audio after each video frame.
        const QByteArray chunk = ToneChunk(p.channel, qint64(p.sent) * 1000 / fps, 8000 / fps);
        Writer a;
        a.I32(id).I32(FrameAudio).Blob(chunk.constData(), static_cast<size_t>(chunk.size()));
        Send(PlayData, a);
    }
    ++p.sent;
    // Reports once per recorded second and after the last frame. With 1500 frames and a total of
    // 1200000, frame 25 gives position 20000.
    if (p.sent % fps == 0 || p.sent == p.frames) {
        Writer pos;
        int position = p.frames > 0 ? static_cast<int>(static_cast<qint64>(p.total) * p.sent / p.frames) : 0;
        pos.I32(id).I32(p.total).I32(position);
        Send(PlayPos, pos);
    }
}

// Ends one playback without sending an end mark; an unknown id is ignored.
void CSimSession::StopPlayback(int id)
{
    auto it = m_plays.find(id);
    if (it == m_plays.end())
        return;
    it->timer->stop();
    it->timer->deleteLater();
    m_plays.erase(it);
}
