// Record search, playback and download of the HCNetSDK stand-in, over
// devsim's recording catalogue.
#include "hcnetstate.h"
#include "threadstart.h"

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace hcnet;

namespace {

constexpr int kRequestMs = 5000;
constexpr int kFindMs = 10000;
constexpr int kFindMax = 4096;
// Counted in data blocks, not in bytes.
constexpr size_t kHeldMax = 1024;   // data kept before the start

// Reads the fields as local time of this process. With tm_isdst at -1, mktime works out itself
// whether daylight saving applies; a fixed 0 would shift summer times by an hour in zones that
// have it. FromUnix is the way back.
int64_t ToUnix(const HcTimeRecord &t)
{
    std::tm tm = {};
    tm.tm_year = int(t.year) - 1900;
    tm.tm_mon = int(t.month) - 1;
    tm.tm_mday = int(t.day);
    tm.tm_hour = int(t.hour);
    tm.tm_min = int(t.minute);
    tm.tm_sec = int(t.second);
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

HcTimeRecord FromUnix(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm = {};
    localtime_r(&t, &tm);
    HcTimeRecord r;
    r.year = uint32_t(tm.tm_year + 1900);
    r.month = uint32_t(tm.tm_mon + 1);
    r.day = uint32_t(tm.tm_mday);
    r.hour = uint32_t(tm.tm_hour);
    r.minute = uint32_t(tm.tm_min);
    r.second = uint32_t(tm.tm_sec);
    return r;
}

// devsim record type of an SDK file type: 0 all, -1 none.
int DevsimType(uint32_t fileType)
{
    switch (fileType) {
    case HC_FILE_ALL: return 0;
    case HC_FILE_SCHEDULED: return 3;
    case HC_FILE_MOTION: return 2;
    case HC_FILE_ALARM: return 1;
    case HC_FILE_MANUAL: return 4;
    default: return -1;
    }
}

// The reverse of DevsimType. A type it does not know is reported as HC_FILE_ALL, so a record is
// still listed.
uint8_t SdkFileType(int devsimType)
{
    switch (devsimType) {
    case 1: return HC_FILE_ALARM;
    case 2: return HC_FILE_MOTION;
    case 3: return HC_FILE_SCHEDULED;
    case 4: return HC_FILE_MANUAL;
    default: return HC_FILE_ALL;
    }
}

// The caller holds the playback's lock, because the data handler writes to the same file. Setting
// the pointer to null makes a second call harmless, so end of data, stop and cleanup may each call
// it.
void CloseFile(Playback &p)
{
    if (p.file) {
        std::fclose(p.file);
        p.file = nullptr;
    }
}

// Starts a devsim playback (by time, or by name when name is not empty) and
// enters it in the table.
int Begin(const std::shared_ptr<Login> &login, int channel, int64_t start, int64_t end, const std::string &name,
          FILE *file)
{
    auto p = std::make_shared<Playback>();
    p->login = login;
    p->client = login->Client();
    // The file alone decides the kind: with one this is a download, without one a playback for the
    // data callback. From here on the entry owns the file.
    p->download = file != nullptr;
    p->file = file;
    // The entry goes in before the start because both handlers may run before StartPlayback
    // returns, and the data handler passes this handle to the user's callback.
    const int handle = AddEntry(Sdk().playbacks, p);
    // The handlers must not keep the playback alive. Once its last owner lets go, lock() gives
    // null and late data is dropped.
    std::weak_ptr<Playback> weak = p;
    auto onData = [weak, handle](int, int frameType, const uint8_t *data, size_t length) {
        std::shared_ptr<Playback> pb = weak.lock();
        if (!pb)
            return;
        HcPlayDataCallback callback = nullptr;
        void *user = nullptr;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> held;
        {
            std::lock_guard<std::mutex> lock(pb->lock);
            if (pb->download) {
                // Only non-audio data goes into the file. After the end or a stop the file is null
                // and further blocks are ignored.
                if (pb->file && frameType != devsim::FrameAudio && length)
                    std::fwrite(data, 1, length, pb->file);
                return;
            }
            // Data may arrive before the caller has set a callback and sent HC_PLAY_START. Until
            // both have happened, blocks are copied and kept, up to 1024; further ones are
            // dropped.
            if (!pb->started || !pb->callback) {
                if (pb->held.size() < kHeldMax)
                    pb->held.emplace_back(uint32_t(frameType), std::vector<uint8_t>(data, data + length));
                return;
            }
            callback = pb->callback;
            user = pb->user;
            // Takes the kept blocks out under the lock but calls the user after it is released.
            // The lock is not recursive, so a callback that calls NET_DVR_PlayBackControl on its
            // own handle would otherwise deadlock.
            held.swap(pb->held);
        }
        // Kept blocks go out before the new one, so the user sees them in the order they arrived.
        // They wait for the next block: neither setting the callback nor starting sends them.
        for (auto &h : held)
            callback(handle, h.first, h.second.data(), static_cast<uint32_t>(h.second.size()), user);
        callback(handle, static_cast<uint32_t>(frameType), const_cast<uint8_t *>(data), static_cast<uint32_t>(length),
                 user);
    };
    auto onPos = [weak](int, int total, int position) {
        std::shared_ptr<Playback> pb = weak.lock();
        if (!pb)
            return;
        std::lock_guard<std::mutex> lock(pb->lock);
        // A negative position marks the end of the data.
        if (position < 0) {
            // every byte is in the file before the download counts as done
            CloseFile(*pb);
            pb->percent = 100;
        } else if (total > 0) {
            // Stays at 99 until the end is reported, so 100 means the file is closed. Position 500
            // of 2000 gives 25, and 2000 of 2000 gives 99. The product is 64-bit because position
            // times 100 overflows an int from about 21 million.
            pb->percent = static_cast<int>(std::min<int64_t>(99, int64_t(position) * 100 / total));
        }
    };
    int playId = 0, total = 0;
    const int rc = p->client->StartPlayback(channel, start, end, name, onData, onPos, &playId, &total, kRequestMs);
    // On a failed start the file is closed here, so a caller that passed one never closes it
    // itself.
    if (rc != devsim::Ok) {
        {
            std::lock_guard<std::mutex> lock(p->lock);
            CloseFile(*p);
        }
        DropEntry(Sdk().playbacks, handle, rc);
        return -1;
    }
    {
        // The playback's number and size are known only now, while the handlers may already be
        // running, hence the lock.
        std::lock_guard<std::mutex> lock(p->lock);
        p->playId = playId;
        p->total = total;
    }
    SetError(HC_NOERROR);
    return handle;
}

// The entry of a playback (download false) or download; null with a
// parameter error for any other handle. take also removes it.
std::shared_ptr<Playback> FindPlayback(int handle, bool download, bool take = false)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    auto it = Sdk().playbacks.find(handle);
    // A handle of the other kind is treated like an unknown one and is not removed, so stopping a
    // download with a playback handle leaves the playback running.
    if (it == Sdk().playbacks.end() || it->second->download != download) {
        SetError(HC_PARAMETER_ERROR);
        return nullptr;
    }
    std::shared_ptr<Playback> entry = it->second;
    if (take)
        Sdk().playbacks.erase(it);
    return entry;
}

// Sets the error on success as well, so an older error does not remain after a call that worked.
HC_BOOL Done(int rc)
{
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

// Serves playbacks and downloads alike, so it looks the handle up without checking its kind.
HC_BOOL Control(int play, uint32_t code, uint32_t value)
{
    std::shared_ptr<Playback> p = FindEntry(Sdk().playbacks, play);
    if (!p)
        return 0;
    int playId, total;
    {
        // The fields are copied and the lock released before any request. A request may wait up to
        // kRequestMs, and the data and position handlers need the same lock meanwhile.
        std::lock_guard<std::mutex> lock(p->lock);
        playId = p->playId;
        total = p->total;
        if (code == HC_PLAY_START)
            p->started = true;
    }
    devsim::Client &client = *p->client;
    switch (code) {
    // For a playback the flag set above is the whole start: the data handler begins to deliver
    // with the next block, and no request is sent.
    case HC_PLAY_START:
        // a download runs as fast as its file is written
        return p->download ? Done(client.ControlPlayback(playId, 5, 0, kRequestMs)) : Done(devsim::Ok);
    case HC_PLAY_PAUSE: return Done(client.ControlPlayback(playId, 0, 0, kRequestMs));
    case HC_PLAY_RESTART: return Done(client.ControlPlayback(playId, 1, 0, kRequestMs));
    case HC_PLAY_FAST: return Done(client.ControlPlayback(playId, 3, 0, kRequestMs));
    case HC_PLAY_SLOW: return Done(client.ControlPlayback(playId, 4, 0, kRequestMs));
    case HC_PLAY_SET_POS: {
        // Without a known size a percentage cannot be turned into a position.
        if (value > 100 || total <= 0) {
            SetError(HC_PARAMETER_ERROR);
            return 0;
        }
        // The percentage becomes a byte offset, kept below the size. With a total of 1000, 50
        // gives 500, while 100 gives 1000 and is lowered to 999, the last byte.
        const int64_t byte = std::min<int64_t>(int64_t(total) * value / 100, int64_t(total) - 1);
        return Done(client.ControlPlayback(playId, 2, static_cast<int>(byte), kRequestMs));
    }
    default:
        SetError(HC_PARAMETER_ERROR);
        return 0;
    }
}

// The entry leaves the table first, so a second stop of the same handle fails with a parameter
// error. The shared pointer keeps the playback alive until the end of this function.
HC_BOOL Stop(int handle, bool download)
{
    std::shared_ptr<Playback> p = FindPlayback(handle, download, true);
    if (!p)
        return 0;
    int playId;
    {
        std::lock_guard<std::mutex> lock(p->lock);
        playId = p->playId;
    }
    // After a logout the playback is gone with its connection; the stop still succeeds.
    p->client->StopPlayback(playId, kRequestMs);
    // Taken only after the stop request, which must not run under it. A handler that gets the lock
    // after this block finds neither file nor callback.
    std::lock_guard<std::mutex> lock(p->lock);
    CloseFile(*p);
    p->callback = nullptr;
    p->held.clear();
    SetError(HC_NOERROR);
    return 1;
}

// The login and devsim channel of a search or playback by time; -1 (with
// the error set) for an unknown login or channel or a missing time.
int SpanChannel(int login, int channel, const HcTimeRecord *start, const HcTimeRecord *stop,
                std::shared_ptr<Login> *entry)
{
    *entry = FindEntry(Sdk().logins, login);
    // The login is checked first, then the times, then the channel, and the first failure decides
    // the error. A result of 0 or more also tells callers that both time pointers may be
    // dereferenced.
    if (!*entry)
        return -1;
    if (!start || !stop) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    const int ch = DevsimChannel((*entry)->info, channel);
    if (ch < 0)
        SetError(HC_CHANNEL_ERROR);
    return ch;
}

// The devsim channel a search of the login listed the file on; the first channel when none did.
int FileChannel(Login &login, const std::string &fileName)
{
    // Search threads of the same login add to this map while playbacks are being opened.
    std::lock_guard<std::mutex> lock(login.filesLock);
    auto it = login.fileChannels.find(fileName);
    return it == login.fileChannels.end() ? 0 : it->second;
}

} // namespace

namespace hcnet {

// Joins each search before its entry can be destroyed, since destroying a thread object that is
// still joinable ends the process. Playback files are closed so that buffered data is written. The
// maps themselves are not emptied here.
void EndRecordings(std::map<int, std::shared_ptr<Find>> &finds, std::map<int, std::shared_ptr<Playback>> &playbacks)
{
    for (auto &entry : finds)
        if (entry.second->worker.joinable())
            entry.second->worker.join();
    for (auto &entry : playbacks) {
        std::lock_guard<std::mutex> lock(entry.second->lock);
        CloseFile(*entry.second);
    }
}

} // namespace hcnet

// Returns a handle at once and searches on a thread of its own; NET_DVR_FindNextFile_V30 is then
// polled until pending clears. Each handle must be closed to join that thread.
int NET_DVR_FindFile(int login, int channel, uint32_t fileType, const HcTimeRecord *start, const HcTimeRecord *stop)
{
    std::shared_ptr<Login> entry;
    const int ch = SpanChannel(login, channel, start, stop, &entry);
    if (ch < 0)
        return -1;
    auto find = std::make_shared<Find>();
    find->login = entry;
    const int type = DevsimType(fileType);
    const int handle = AddEntry(Sdk().finds, find);
    if (type < 0) {
        // a type the device does not record: nothing to find
        std::lock_guard<std::mutex> lock(find->lock);
        find->pending = false;
    } else {
        // Converted before the thread starts, because the caller's time records need not outlive
        // this call.
        const int64_t from = ToUnix(*start), to = ToUnix(*stop);
        // A plain pointer on purpose. With a shared one the worker could drop the last reference
        // and destroy its own thread object while still running on it. It is valid because closing
        // and cleanup join the worker before letting the entry go.
        Find *f = find.get();
        const bool started = devsim::TryStartThread(&find->worker, [f, ch, type, from, to] {
            std::vector<devsim::Record> records;
            const int rc = f->login->Client()->FindRecords(ch, type, from, to, kFindMax, &records, kFindMs);
            if (rc == devsim::Ok) {
                // File channels are stored before pending clears, so a caller that has been given
                // a name can open it on the right channel. This lock is released before the
                // search's own lock is taken.
                std::lock_guard<std::mutex> lock(f->login->filesLock);
                for (const devsim::Record &r : records)
                    f->login->fileChannels[r.name] = r.channel;
            }
            std::lock_guard<std::mutex> lock(f->lock);
            f->result = rc;
            f->records.swap(records);
            f->pending = false;
        });
        if (!started) {
            // No thread to search on: the search fails, told, and leaves no entry.
            FindEntry(Sdk().finds, handle, true);
            SetError(HC_RESOURCE_ERROR);
            return -1;
        }
    }
    SetError(HC_NOERROR);
    return handle;
}

int NET_DVR_FindNextFile_V30(int find, HcFindData *data)
{
    std::shared_ptr<Find> entry = FindEntry(Sdk().finds, find);
    if (!entry)
        return -1;
    if (!data) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    std::lock_guard<std::mutex> lock(entry->lock);
    // Still searching: the caller tries again later, and nothing is consumed.
    if (entry->pending)
        return HC_FILE_FINDING;
    if (entry->result != devsim::Ok) {
        SetError(ErrorOf(entry->result));
        return HC_FILE_EXCEPTION;
    }
    // An empty result is told apart from a list read to its end, which the next check reports.
    if (entry->records.empty())
        return HC_FILE_NOT_FOUND;
    if (entry->next >= entry->records.size())
        return HC_FILE_NO_MORE;
    // Each successful call hands out one record and moves on; there is no way back within a
    // search.
    const devsim::Record &r = entry->records[entry->next++];
    std::memset(data, 0, sizeof *data);
    // A longer name is cut to fit. The cleared record leaves the last byte zero, so the name is
    // always terminated.
    std::strncpy(data->fileName, r.name.c_str(), sizeof data->fileName - 1);
    data->start = FromUnix(r.start);
    data->stop = FromUnix(r.end);
    data->fileSize = static_cast<uint32_t>(r.size);
    data->fileType = SdkFileType(r.type);
    return HC_FILE_SUCCESS;
}

HC_BOOL NET_DVR_FindClose_V30(int find)
{
    std::shared_ptr<Find> entry = TakeEntry(Sdk().finds, find);
    if (!entry)
        return 0;
    // Waits for a search in progress. The entry's lock must not be held here, as the worker needs
    // it to store its result.
    if (entry->worker.joinable())
        entry->worker.join();
    return 1;
}

int NET_DVR_PlayBackByName(int login, const char *fileName, void *)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return -1;
    if (!fileName || !*fileName) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    // The name alone does not tell the channel. It is known from an earlier search on this login,
    // so callers search before opening by name.
    const int channel = FileChannel(*entry, fileName);
    return Begin(entry, channel, 0, 0, fileName, nullptr);
}

int NET_DVR_PlayBackByTime(int login, int channel, const HcTimeRecord *start, const HcTimeRecord *stop, void *)
{
    std::shared_ptr<Login> entry;
    const int ch = SpanChannel(login, channel, start, stop, &entry);
    if (ch < 0)
        return -1;
    return Begin(entry, ch, ToUnix(*start), ToUnix(*stop), std::string(), nullptr);
}

int NET_DVR_GetFileByName(int login, const char *fileName, const char *localPath)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return -1;
    if (!fileName || !*fileName || !localPath || !*localPath) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    const int channel = FileChannel(*entry, fileName);
    // An existing file at this path is emptied. After a successful open Begin takes the file over
    // and closes it if the start fails.
    FILE *file = std::fopen(localPath, "wb");
    if (!file) {
        SetError(HC_FILE_OPEN_FAIL);
        return -1;
    }
    return Begin(entry, channel, 0, 0, fileName, file);
}

// Takes playback handles only; a download writes to its file instead. A null callback is accepted
// and makes later blocks be kept again, up to the limit.
HC_BOOL NET_DVR_SetPlayDataCallBack_V40(int play, HcPlayDataCallback callback, void *user)
{
    std::shared_ptr<Playback> p = FindPlayback(play, false);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->lock);
    p->callback = callback;
    p->user = user;
    return 1;
}

HC_BOOL NET_DVR_PlayBackControl_V40(int play, uint32_t code, const void *in, uint32_t inLength, void *, uint32_t *)
{
    uint32_t value = 0;
    // Only this code reads the input buffer; for other codes the value stays 0. The bytes are
    // copied because the buffer need not be aligned for a 32-bit read.
    if (code == HC_PLAY_SET_POS) {
        if (!in || inLength < sizeof value) {
            SetError(HC_PARAMETER_ERROR);
            return 0;
        }
        std::memcpy(&value, in, sizeof value);
    }
    return Control(play, code, value);
}

HC_BOOL NET_DVR_PlayBackControl(int play, uint32_t code, uint32_t in, uint32_t *)
{
    return Control(play, code, in);
}

// A finished download keeps its entry, so 100 can be read until NET_DVR_StopGetFile removes it. An
// unknown handle or one of a playback gives -1.
int NET_DVR_GetDownloadPos(int download)
{
    std::shared_ptr<Playback> p = FindPlayback(download, true);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> lock(p->lock);
    return p->percent;
}

HC_BOOL NET_DVR_StopPlayBack(int play)
{
    return Stop(play, false);
}

HC_BOOL NET_DVR_StopGetFile(int download)
{
    return Stop(download, true);
}
