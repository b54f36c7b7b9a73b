// Record search, playback and picture download of the dhnetsdk stand-in over devsim's catalogue. Played-back frames
// become the vendor stream (vendorpacket.h) with A-law audio, as live ones do.
#include "dhstate.h"
#include "vendorpacket.h"
#include "threadstart.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace dh;

namespace {

// Wait for one request to the device, in milliseconds. QueryRecords uses it only when the caller's
// waitMs is zero or negative.
const int kRequestMs = 5000;
// devsim plays recordings at its frame rate; the frames carry no time of their own.
const int kPlaybackRate = 25;

// Turns seconds since 1970 into local calendar fields. struct tm counts years from 1900 and months
// from 0, hence the offsets: tm_year 124 and tm_mon 0 become year 2024, month 1.
DhTime Fields(int64_t seconds)
{
    const time_t t = time_t(seconds);
    struct tm local;
    std::memset(&local, 0, sizeof local);
    localtime_r(&t, &local);
    return DhTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// The inverse of Fields, reading the fields as local time. mktime normalises values out of range
// (January 32 becomes February 1) and gives -1 for a time it cannot represent, which is passed on
// unchanged.
int64_t Seconds(const DhTime &fields)
{
    struct tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_year = fields.year - 1900;
    local.tm_mon = fields.month - 1;
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_sec = fields.second;
    // -1 lets mktime work out whether daylight saving applies on that date; the memset's 0 would
    // claim standard time and shift summer times by an hour.
    local.tm_isdst = -1;
    return int64_t(mktime(&local));
}

void FillRecord(const devsim::Record &found, DhRecordFile *out)
{
    // Clears the whole record first, so the fields not set below (value128, value184, value188,
    // value194 and the reserved bytes) reach the caller as 0.
    std::memset(out, 0, sizeof *out);
    out->channel = uint32_t(found.channel);
    CopyText(out->fileName, sizeof out->fileName, found.name);
    // The record carries kilobytes, rounded up: 1 byte gives 1, 1024 give 1, 1025 give 2, and only
    // an empty file gives 0. Widening to 64 bits first keeps the added 1023 from overflowing.
    out->size = uint32_t((int64_t(found.size) + 1023) / 1024);
    out->start = Fields(found.start);
    out->end = Fields(found.end);
    out->recordType = uint8_t(SdkRecordType(found.type));
}

// Hands a packet on, or keeps it while the start has not returned yet. Under the playback's lock.
void Send(int handle, Playback &p, std::vector<uint8_t> packet)
{
    // The caller does not know the handle until StartPlayback returns, so packets arriving earlier
    // wait in p.pending.
    if (!p.ready) {
        p.pending.push_back(std::move(packet));
        return;
    }
    if (!p.data)
        return;
    // Kept packets are older than this one and must go first, or the stream would be out of order.
    // Nothing sends them when ready is set; they wait for the next packet or for the end report in
    // OnPlayPosition.
    for (std::vector<uint8_t> &kept : p.pending)
        p.data(handle, 0, kept.data(), uint32_t(kept.size()), p.dataUser);
    p.pending.clear();
    // The packet goes out in two blocks, cut in the middle of its header, so a receiver has to
    // join blocks before parsing. The packet must be longer than the split, since the second
    // length is an unsigned subtraction.
    const size_t split = vendorstream::kHeaderSize / 2;
    p.data(handle, 0, packet.data(), uint32_t(split), p.dataUser);
    p.data(handle, 0, packet.data() + split, uint32_t(packet.size() - split), p.dataUser);
}

// Wraps one devsim frame in a vendor packet and passes it to Send. Anything that is not audio is
// treated as video.
void OnPlayData(int handle, Playback &p, int frameType, const uint8_t *data, size_t length)
{
    // An oversized frame is dropped before it is counted, so it does not advance the playback's
    // time either.
    if (length > vendorstream::kMaxPayload)
        return;
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    vendorstream::PacketInfo info;
    // Time is derived from the video frames already counted: at 25 a second, frames 0 to 24 carry
    // the start second and frame 50 carries start + 2. Audio takes the current count without
    // raising it.
    const DhTime t = Fields(p.startTime + p.frames / kPlaybackRate);
    info.year = uint16_t(t.year);
    info.month = uint8_t(t.month);
    info.day = uint8_t(t.day);
    info.hour = uint8_t(t.hour);
    info.minute = uint8_t(t.minute);
    info.second = uint8_t(t.second);
    if (frameType == devsim::FrameAudio) {
        info.kind = vendorstream::kKindAudio;
        info.audioFormat = vendorstream::kAudioAlaw;
        info.bitsPerSample = 8;
        info.sampleRate = 8000;
    } else {
        // Only key frames are searched for the picture size; it is kept in the playback so that
        // the frames between them can repeat it.
        if (frameType == devsim::FrameVideoI)
            ReadH264Size(data, length, &p.width, &p.height);
        ++p.frames;
        info.kind = vendorstream::kKindVideo;
        info.subKind = frameType == devsim::FrameVideoI ? 0 : 1;
        info.frameRate = kPlaybackRate;
        info.width = uint16_t(p.width);
        info.height = uint16_t(p.height);
    }
    std::vector<uint8_t> packet;
    vendorstream::AppendPacket(info, data, uint32_t(length), &packet);
    Send(handle, p, std::move(packet));
}

void OnPlayPosition(int handle, Playback &p, int total, int position)
{
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    if (position < 0 && p.ready && p.data) {
        // What was kept goes out before the end is told.
        for (std::vector<uint8_t> &kept : p.pending)
            p.data(handle, 0, kept.data(), uint32_t(kept.size()), p.dataUser);
        p.pending.clear();
    }
    if (p.position)
        p.position(handle, total, position, p.positionUser);
}

// Shared by PlaybackFile and PlaybackTime. Returns the new handle, or 0 when the login is unknown
// or the device refuses.
int StartPlayback(int loginHandle, int channel, int64_t start, int64_t end, const std::string &name,
                  DhPosCallback position, void *positionUser, DhDataCallback data, void *dataUser)
{
    auto login = FindLogin(loginHandle);
    if (!login)
        return 0;
    auto playback = std::make_shared<Playback>();
    playback->login = login;
    playback->data = data;
    playback->dataUser = dataUser;
    playback->position = position;
    playback->positionUser = positionUser;
    playback->startTime = start;
    // Length of the span, used by SeekPlayback to turn seconds into bytes. It is capped at 7 days
    // (604800 s) before narrowing to int; an end at or before the start gives 0, which turns that
    // conversion off.
    playback->seconds = int(end > start ? std::min<int64_t>(end - start, 7 * 86400) : 0);
    int handle;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        // The handle is drawn before the request because both callbacks below capture it.
        handle = NewHandle();
    }
    // The callbacks hold only a weak reference: the playback owns its login, and through it the
    // client, so a strong one stored there could form a cycle. Once the playback is gone, late
    // frames and positions are ignored.
    std::weak_ptr<Playback> weak = playback;
    const int rc = login->client->StartPlayback(
        channel, start, end, name,
        [handle, weak](int, int frameType, const uint8_t *bytes, size_t length) {
            if (auto self = weak.lock())
                OnPlayData(handle, *self, frameType, bytes, length);
        },
        [handle, weak](int, int total, int pos) {
            if (auto self = weak.lock())
                OnPlayPosition(handle, *self, total, pos);
        },
        &playback->playId, &playback->total, kRequestMs);
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return 0;
    }
    // A device without playback sound still plays the video.
    login->client->ControlPlayback(playback->playId, devsim::kPlaySound, 1, kRequestMs);
    {
        // Entered only after the device has accepted, so a failed start leaves nothing to remove,
        // and whoever finds the entry also finds playId and total filled in.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        Sdk().playbacks[handle] = playback;
    }
    // Set under the lock that OnPlayData holds, so a packet is either kept or sent, never caught
    // between the two.
    std::lock_guard<std::recursive_mutex> lock(playback->lock);
    playback->ready = true;
    return handle;
}

// Writes the picture; its size, or -1.
int64_t WriteFile(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return -1;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // stdio buffers the data, so a full disk may show only when fclose flushes; its result counts
    // as much as fwrite's.
    const bool closed = std::fclose(file) == 0;
    return written == bytes.size() && closed ? int64_t(bytes.size()) : -1;
}

} // namespace

namespace dhsdk {

// Returns 1 with *count records filled in, or 0 with the last error set. The card text and the
// last argument are ignored.
int QueryRecords(int loginHandle, int channel, int type, const DhTime *start, const DhTime *end, char *,
                 DhRecordFile *records, int capacity, int *count, int waitMs, int)
{
    if (count)
        *count = 0;
    auto login = FindLogin(loginHandle);
    if (!login)
        return 0;
    if (!start || !end || !records || !count || capacity < 0) {
        SetError(DH_ERR_ARGUMENT);
        return 0;
    }
    // Whole records that fit: 1000 bytes hold 5 of 196 bytes each. Below 196 the room is 0 and no
    // record is written.
    const int room = capacity / int(sizeof(DhRecordFile));
    const int64_t from = Seconds(*start);
    const int64_t to = Seconds(*end);
    const int timeout = waitMs > 0 ? waitMs : kRequestMs;
    std::vector<devsim::Record> found;
    int rc = devsim::Ok;
    if (type >= 1 && type <= 4) {
        rc = login->client->FindRecords(channel, type, from, to, room, &found, timeout);
    } else {
        if (type != DH_QUERY_PICTURES)
            rc = login->client->FindRecords(channel, 0, from, to, room, &found, timeout);
        std::vector<devsim::Record> pictures;
        // Pictures get only the room the recordings left. With room for 10 and 7 recordings found,
        // at most 3 pictures are asked for; with none left, the second request is skipped.
        if (rc == devsim::Ok && int(found.size()) < room) {
            rc = login->client->FindRecords(channel, devsim::kRecordPicture, from, to, room - int(found.size()),
                                            &pictures, timeout);
            found.insert(found.end(), pictures.begin(), pictures.end());
        }
    }
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return 0;
    }
    // Bounds the copy by the caller's array, whatever number of records came back.
    const int n = std::min<int>(room, int(found.size()));
    for (int i = 0; i < n; ++i)
        FillRecord(found[size_t(i)], &records[i]);
    *count = n;
    return 1;
}

int PlaybackFile(int login, const DhRecordFile *record, void *, DhPosCallback position, void *positionUser,
                 DhDataCallback data, void *dataUser)
{
    if (!record) {
        SetError(DH_ERR_ARGUMENT);
        return 0;
    }
    // The name may fill all 124 bytes without a terminator, so its length is bounded by the field.
    const std::string name(record->fileName, strnlen(record->fileName, sizeof record->fileName));
    return StartPlayback(login, int(record->channel), Seconds(record->start), Seconds(record->end), name, position,
                         positionUser, data, dataUser);
}

int PlaybackTime(int login, int channel, const DhTime *start, const DhTime *end, void *, DhPosCallback position,
                 void *positionUser, DhDataCallback data, void *dataUser)
{
    if (!start || !end) {
        SetError(DH_ERR_ARGUMENT);
        return 0;
    }
    return StartPlayback(login, channel, Seconds(*start), Seconds(*end), std::string(), position, positionUser, data,
                         dataUser);
}

int PausePlayback(int handle, int pause)
{
    auto playback = FindEntry(Sdk().playbacks, handle);
    // Downloads share this table but DownloadFile never sets playId; such an entry cannot be
    // paused.
    if (!playback || !playback->playId)
        return 0;
    // Control command 0 pauses and 1 resumes; SeekPlayback uses 2 with a byte position.
    const int rc = playback->login->client->ControlPlayback(playback->playId, pause ? 0 : 1, 0, kRequestMs);
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return 0;
    }
    return 1;
}

int SeekPlayback(int handle, uint32_t seconds, uint32_t offset)
{
    auto playback = FindEntry(Sdk().playbacks, handle);
    if (!playback || !playback->playId)
        return 0;
    // devsim seeks by byte; seconds are turned into bytes at the recording's mean rate. Either value may be
    // 0xffffffff for "not given": a byte offset with the seconds not given is taken as it is, also when it is 0.
    const uint32_t notGiven = 0xffffffffu;
    // A nonzero byte offset wins over the seconds. Otherwise, with 1000000 bytes over 200 seconds,
    // second 50 becomes byte 250000. The multiplication is done in 64 bits, and the result is
    // capped below because the control value is an int.
    int64_t value = offset == notGiven ? 0 : offset;
    if (seconds != notGiven && value == 0 && playback->seconds > 0)
        value = int64_t(seconds) * playback->total / playback->seconds;
    const int rc = playback->login->client->ControlPlayback(playback->playId, 2, int(std::min<int64_t>(value, INT32_MAX)),
                                                            kRequestMs);
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return 0;
    }
    return 1;
}

int StopPlayback(int handle)
{
    // Takes the entry out of the table at once, so a second stop of the same handle finds nothing
    // and returns 0.
    auto playback = FindEntry(Sdk().playbacks, handle, true);
    if (!playback)
        return 0;
    if (playback->playId)
        playback->login->client->StopPlayback(playback->playId, 3000);
    // Only downloads have a worker. It needs the playback's lock to report, so the join must come
    // before that lock is taken below, or both threads would wait for ever.
    if (playback->worker.joinable()) {
        // Stopped from its own progress report: it ends by itself right after.
        if (playback->worker.get_id() == std::this_thread::get_id())
            playback->worker.detach();
        else
            playback->worker.join();
    }
    // No callback after this returns, also from a delivery already under way.
    std::lock_guard<std::recursive_mutex> lock(playback->lock);
    // Send and OnPlayPosition test these pointers under the same lock, so clearing them here
    // silences whatever arrives later.
    playback->data = nullptr;
    playback->position = nullptr;
    return 1;
}

// Fetches one picture on a thread of its own and returns its handle at once; the outcome is told
// through the position callback.
int DownloadFile(int loginHandle, const DhRecordFile *record, const char *path, DhPosCallback position, void *user)
{
    auto login = FindLogin(loginHandle);
    if (!login)
        return 0;
    if (!record || !path) {
        SetError(DH_ERR_ARGUMENT);
        return 0;
    }
    auto playback = std::make_shared<Playback>();
    playback->login = login;
    playback->position = position;
    playback->positionUser = user;
    int handle;
    {
        // Entered before the thread starts, so the handle is already known to StopPlayback when
        // the first report arrives.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        handle = NewHandle();
        Sdk().playbacks[handle] = playback;
    }
    const std::string name(record->fileName, strnlen(record->fileName, sizeof record->fileName));
    const std::string localPath(path);
    std::weak_ptr<Playback> weak = playback;
    // Held while the thread is started: the worker cannot report until playback->worker has been
    // assigned, which StopPlayback reads.
    std::unique_lock<std::recursive_mutex> lock(playback->lock);
    // The worker owns a copy of the login, keeping the client alive during the request, but only a
    // weak reference to the playback.
    const bool started = devsim::TryStartThread(&playback->worker, [handle, weak, login, name, localPath] {
        std::vector<uint8_t> jpeg;
        const int rc = login->client->GetPicture(name, &jpeg, kRequestMs);
        // A failed request and a failed write both become -1, reported below as position -2. An
        // empty picture has size 0 and counts as success.
        const int64_t size = rc == devsim::Ok ? WriteFile(localPath.c_str(), jpeg) : -1;
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard<std::recursive_mutex> guard(self->lock);
        if (!self->position)
            return;
        if (size < 0) {
            self->position(handle, 0, -2, self->positionUser);   // failed
            return;
        }
        self->position(handle, int(size), int(size), self->positionUser);
        self->position(handle, int(size), -1, self->positionUser);
    });
    lock.unlock();
    if (!started) {
        // No thread to fetch it on: the download fails, told, and leaves no entry.
        FindEntry(Sdk().playbacks, handle, true);
        SetError(DH_ERR_RESOURCES);
        return 0;
    }
    return handle;
}

} // namespace dhsdk
