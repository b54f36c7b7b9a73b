// Wirecore record search, playback and download.
#include "wirecoreops.h"

#include "threadstart.h"

#include <cstring>
#include <thread>
#include <vector>

namespace wirecore {

namespace {

// Wait in milliseconds for device requests made here; only FindFiles lets its caller choose
// another.
constexpr int kRequestMs = 5000;

// 0 serves both kinds of operation: it is "failed" for those giving 1 or 0, and "no handle" for
// those giving handles, which are positive.
int Fail(int code)
{
    SetError(code);
    return 0;
}

void ToFileRecord(const devsim::Record &r, WirecoreFileRecord *f)
{
    std::memset(f, 0, sizeof(*f));
    f->channel = r.channel;
    f->size = r.size;
    // Copies at most one byte less than the field holds; the memset above has already put a NUL in
    // the last byte, so a long name is cut but still terminated.
    std::strncpy(f->name, r.name.c_str(), sizeof(f->name) - 1);
    f->start = ToWirecoreTime(r.start);
    f->end = ToWirecoreTime(r.end);
}

int64_t FromTime(const WirecoreTime &t)
{
    // FromSixInts reads its values by position, so this order must stay year, month, day, hour,
    // minute, second. The weekday is left out because the date determines it.
    const int six[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    return FromSixInts(six);
}

// Starts a playback of the device (by time, or by file name when name is not empty) and enters it in the table.
int Begin(int handle, int channel, int64_t start, int64_t end, const std::string &name, bool download,
          FILE *file, WirecorePlayDataCallback dataCb, void *dataUser, WirecorePosCallback posCb, void *posUser)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    auto p = std::make_shared<Playback>();
    p->login = handle;
    p->download = download;
    p->file = file;
    p->data.Set(dataCb, dataUser);
    p->pos.Set(posCb, posUser);
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        // The handle is drawn before the device is asked, because both callbacks below carry it
        // and may run before StartPlayback returns.
        p->handle = GetState().NewHandle();
    }
    const int ph = p->handle;
    // The callbacks hold the playback weakly, so they do not keep it alive: once Finish has
    // dropped the table entry and the last user is done, a late call finds nothing and returns.
    std::weak_ptr<Playback> weak = p;
    auto onData = [weak, ph](int, int type, const uint8_t *data, size_t length) {
        std::shared_ptr<Playback> pb = weak.lock();
        if (!pb)
            return;
        {
            // The file lock covers the write alone and is released before the user's callback
            // runs. A callback that stopped its own playback would otherwise block on this same
            // lock in Finish.
            std::lock_guard<std::mutex> g(pb->fileLock);
            // Audio is kept out of the local file but still reaches the data callback below.
            if (pb->file && type != devsim::FrameAudio)
                std::fwrite(data, 1, length, pb->file);
        }
        pb->data.Call(ph, type, static_cast<const unsigned char *>(data), static_cast<int>(length));
    };
    auto onPos = [weak, ph](int, int total, int position) {
        std::shared_ptr<Playback> pb = weak.lock();
        if (!pb)
            return;
        // A negative position marks the end. The file is closed before the caller is told, so its
        // callback can already open it, and the null pointer keeps Finish from closing it a second
        // time.
        if (position < 0) {
            std::lock_guard<std::mutex> g(pb->fileLock);
            if (pb->file) {
                std::fclose(pb->file);
                pb->file = nullptr;
            }
        }
        pb->pos.Call(ph, total, position);
    };
    int total = 0;
    int rc = login->client.StartPlayback(channel, start, end, name, onData, onPos, &p->devsimId, &total, kRequestMs);
    if (rc != devsim::Ok) {
        if (file)
            std::fclose(file);
        p->file = nullptr;
        Done(rc);
        return 0;
    }
    if (download)
        login->client.ControlPlayback(p->devsimId, 5, 0, kRequestMs); // as fast as it can be written
    {
        // Entered only after a successful start, so a failed one leaves nothing to clean up in the
        // table.
        std::lock_guard<std::mutex> g(GetState().lock);
        GetState().playbacks[ph] = p;
    }
    SetError(WIRECORE_ERR_NONE);
    return ph;
}

// Writes a fetched picture and enters a finished download in the table; its progress (whole, then the end) is
// reported from a thread of its own once the caller has the handle.
int SavePicture(int handle, FILE *f, const std::vector<uint8_t> &jpeg, WirecorePosCallback posCb, void *user)
{
    const bool written = jpeg.empty() || std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
    // fclose stands first so that the file is closed even when the write failed. Its own result
    // counts too, since buffered data may only reach the disk here.
    if (std::fclose(f) != 0 || !written)
        return Fail(WIRECORE_ERR_FILE);
    auto p = std::make_shared<Playback>();
    p->login = handle;
    p->download = true;
    p->pos.Set(posCb, user);
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        p->handle = GetState().NewHandle();
        // Entered before the reporter thread starts, so a progress callback that stops the
        // download finds its handle.
        GetState().playbacks[p->handle] = p;
    }
    const int ph = p->handle;
    const int size = static_cast<int>(jpeg.size());
    std::weak_ptr<Playback> weak = p;
    // Sends the same signals as a played-out download: a picture of 5000 bytes reports position
    // 5000 of 5000, then -1 for the end. If the download is stopped before the thread gets going,
    // either the weak pointer is empty or the slot is cleared, and nothing is reported.
    const bool reporting = devsim::TryStartThread(&p->reporter, [weak, ph, size] {
        if (std::shared_ptr<Playback> pb = weak.lock()) {
            pb->pos.Call(ph, size, size);
            pb->pos.Call(ph, size, -1);
        }
    });
    if (!reporting) {
        // Its end could never be reported: the download fails, told, and leaves no entry.
        std::lock_guard<std::mutex> g(GetState().lock);
        GetState().playbacks.erase(ph);
        return Fail(WIRECORE_ERR_RESOURCES);
    }
    SetError(WIRECORE_ERR_NONE);
    return ph;
}

int Finish(int handle, bool download)
{
    std::shared_ptr<Playback> p;
    {
        State &s = GetState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.playbacks.find(handle);
        // The kind must match as well as the handle; on a mismatch the entry stays and can still
        // be stopped by the right operation.
        if (it == s.playbacks.end() || it->second->download != download)
            return Fail(WIRECORE_ERR_HANDLE);
        p = it->second;
        // Removing the entry under the lock lets just one of two simultaneous stops go on; the
        // other gets a handle error.
        s.playbacks.erase(it);
    }
    // Clear waits for a callback running on another thread, so this must come after the state lock
    // is released: that callback may itself be calling an operation that needs the lock.
    p->data.Clear();
    p->pos.Clear();
    // A login that is already gone does not make the stop fail: the device request is skipped, and
    // the error FindLogin set is overwritten at the end.
    std::shared_ptr<Login> login = FindLogin(p->login);
    if (login && p->devsimId) // a fetched picture has no playback on the device
        login->client.StopPlayback(p->devsimId, kRequestMs);
    // Clearing the slots does not stop the device's data handler from writing, so the lock keeps
    // the file from being closed in the middle of a write.
    std::lock_guard<std::mutex> g(p->fileLock);
    if (p->file) {
        std::fclose(p->file);
        p->file = nullptr;
    }
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

} // namespace

int FindFiles(int handle, const WirecoreFileQuery *query, void *buffer, int size, int *count, int waitMs)
{
    if (count)
        *count = 0;
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    // The cast keeps the comparison signed; against a plain sizeof a negative size would turn into
    // a huge unsigned number and pass.
    if (!query || !buffer || size < static_cast<int>(sizeof(WirecoreFileRecord)))
        return Fail(WIRECORE_ERR_ARGUMENT);
    const int max = size / static_cast<int>(sizeof(WirecoreFileRecord));
    // record types 1 alarm, 2 motion, 3 scheduled, 4 manual are the device's own; above 10 the device's pictures;
    // any other value asks for all recordings
    int type = query->recordType >= 1 && query->recordType <= 4 ? query->recordType : 0;
    if (query->recordType > WIRECORE_PICTURE_TYPES)
        type = devsim::kRecordPicture;
    std::vector<devsim::Record> records;
    int rc = login->client.FindRecords(query->channel, type, FromSixInts(query->start), FromSixInts(query->end), max,
                                       &records, waitMs > 0 ? waitMs : kRequestMs);
    if (rc != devsim::Ok)
        return Done(rc);
    WirecoreFileRecord *out = static_cast<WirecoreFileRecord *>(buffer);
    int n = 0;
    // The limit is checked again although the device was given max, so a longer reply cannot run
    // past the caller's buffer.
    for (const devsim::Record &r : records)
        if (n < max)
            ToFileRecord(r, &out[n++]);
    // Finding nothing is a success with a count of 0.
    if (count)
        *count = n;
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

int StartPlayback(int handle, const WirecoreFileQuery *request, WirecorePlayDataCallback dataCb, void *dataUser,
                  WirecorePosCallback posCb, void *posUser)
{
    if (!request)
        return Fail(WIRECORE_ERR_ARGUMENT);
    // The empty name makes the device choose by channel and time span.
    return Begin(handle, request->channel, FromSixInts(request->start), FromSixInts(request->end), std::string(),
                 false, nullptr, dataCb, dataUser, posCb, posUser);
}

int StopPlayback(int handle) { return Finish(handle, false); }

int PlaybackControl(int handle, int code, int value)
{
    if (code < WIRECORE_PLAY_PAUSE || code > WIRECORE_PLAY_SLOWER)
        return Fail(WIRECORE_ERR_ARGUMENT);
    std::shared_ptr<Playback> p;
    {
        State &s = GetState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.playbacks.find(handle);
        if (it == s.playbacks.end() || it->second->download)
            return Fail(WIRECORE_ERR_HANDLE);
        // The shared pointer keeps the playback alive after the lock is released, so another
        // thread may stop it while the request below is waiting for the device.
        p = it->second;
    }
    std::shared_ptr<Login> login = FindLogin(p->login);
    if (!login)
        return 0;
    return Done(login->client.ControlPlayback(p->devsimId, code, value, kRequestMs));
}

int StartDownload(int handle, const WirecoreFileRecord *file, const char *localPath, WirecorePosCallback posCb,
                  void *user)
{
    if (!file || !localPath || !*localPath)
        return Fail(WIRECORE_ERR_ARGUMENT);
    // Checked before the file is opened, so a stale login handle does not empty an existing local
    // file.
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    FILE *f = std::fopen(localPath, "wb");
    if (!f)
        return Fail(WIRECORE_ERR_FILE);
    // The name may fill its whole array without a NUL, so the length is bounded by the array.
    std::string name(file->name, strnlen(file->name, sizeof(file->name)));
    // A picture is not played out: the device hands it over whole.
    std::vector<uint8_t> jpeg;
    // Any failure here, not just "not a picture", falls through to an ordinary download by name,
    // which then uses the file already open.
    if (!name.empty() && login->client.GetPicture(name, &jpeg, kRequestMs) == devsim::Ok)
        return SavePicture(handle, f, jpeg, posCb, user);
    return Begin(handle, file->channel, FromTime(file->start), FromTime(file->end), name, true, f, nullptr, nullptr,
                 posCb, user);
}

int StopDownload(int handle) { return Finish(handle, true); }

} // namespace wirecore
