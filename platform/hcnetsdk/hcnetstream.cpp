// Live streams, talk and PTZ of the HCNetSDK stand-in.
#include "hcnetstate.h"

#include <algorithm>
#include <cstring>

using namespace hcnet;

namespace hcnet {

// The frame callback keeps its own reference to the Stream, so it can still read it once the table
// has let go. It reads callback and user anew for each frame, so they can change while streaming.
int OpenStream(const std::shared_ptr<Stream> &stream, devsim::Client &client, int *id, int waitMs)
{
    const int handle = stream->handle;
    return client.StartStream(
        stream->channel, stream->sub,
        [stream, handle](int, int frameType, int64_t, const uint8_t *data, size_t length) {
            HcRealDataCallback callback;
            void *user;
            {
                // The lock covers the copy only. Calling the user's function under it would
                // deadlock if that function called NET_DVR_SetRealDataCallBack on the same stream.
                std::lock_guard<std::mutex> lock(stream->lock);
                callback = stream->callback;
                user = stream->user;
            }
            if (callback)
                callback(handle, static_cast<uint32_t>(frameType), const_cast<uint8_t *>(data),
                         static_cast<uint32_t>(length), user);
        },
        id, waitMs);
}

// Unlike OpenStream, this copies callback and user once and needs no lock, because
// NET_DVR_StartVoiceCom sets both before opening and no function here changes them later.
int OpenTalk(const std::shared_ptr<Talk> &talk, devsim::Client &client, int *id, int waitMs)
{
    const int handle = talk->handle;
    const HcVoiceCallback callback = talk->callback;
    void *const user = talk->user;
    return client.StartTalk(
        [handle, callback, user](int, const uint8_t *data, size_t length) {
            if (callback)
                callback(handle, reinterpret_cast<char *>(const_cast<uint8_t *>(data)), static_cast<uint32_t>(length),
                         1, user);
        },
        id, waitMs);
}

} // namespace hcnet

int NET_DVR_RealPlay(int login, const HcClientRecord *client)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return -1;
    if (!client) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    const int channel = DevsimChannel(entry->info, client->channel);
    if (channel < 0) {
        SetError(HC_CHANNEL_ERROR);
        return -1;
    }
    auto stream = std::make_shared<Stream>();
    stream->login = entry;
    stream->channel = channel;
    // The top bit of linkMode alone picks the sub value: 0x80000004 gives 1, 4 gives 0.
    stream->sub = (uint32_t(client->linkMode) & 0x80000000u) ? 1 : 0;
    const int handle = AddEntry(Sdk().streams, stream);
    // The handle must be set before the session opens, because OpenStream copies it into the frame
    // callback.
    stream->handle = handle;
    const int rc = stream->session.Open(entry->Client(), [&stream](devsim::Client &c, int *id) {
        return OpenStream(stream, c, id);
    });
    if (rc != devsim::Ok) {
        // The entry was registered before the open, so a failed open has to take it back.
        DropEntry(Sdk().streams, handle, rc);
        return -1;
    }
    SetError(HC_NOERROR);
    return handle;
}

// Callback and user change under one lock, so a frame sees the old pair or the new one, not a mix.
// A frame that copied the old pair just before may still call it after this returns. A null
// callback drops the frames.
HC_BOOL NET_DVR_SetRealDataCallBack(int stream, HcRealDataCallback callback, void *user)
{
    std::shared_ptr<Stream> entry = FindEntry(Sdk().streams, stream);
    if (!entry)
        return 0;
    std::lock_guard<std::mutex> lock(entry->lock);
    entry->callback = callback;
    entry->user = user;
    return 1;
}

HC_BOOL NET_DVR_StopRealPlay(int stream)
{
    std::shared_ptr<Stream> entry = TakeEntry(Sdk().streams, stream);
    if (!entry)
        return 0;
    // After a logout the stream is gone with its connection; the stop still succeeds.
    int id;
    if (std::shared_ptr<devsim::Client> client = entry->session.Close(&id))
        client->StopStream(id, sdkstandin::kStopWaitMs);
    return 1;
}

int NET_DVR_StartVoiceCom(int login, HcVoiceCallback callback, void *user)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return -1;
    // callback, user and handle must all be stored before session.Open, since OpenTalk copies them
    // once.
    auto talk = std::make_shared<Talk>();
    talk->login = entry;
    talk->callback = callback;
    talk->user = user;
    const int handle = AddEntry(Sdk().talks, talk);
    talk->handle = handle;
    const int rc = talk->session.Open(entry->Client(), [&talk](devsim::Client &c, int *id) {
        return OpenTalk(talk, c, id);
    });
    if (rc != devsim::Ok) {
        DropEntry(Sdk().talks, handle, rc);
        return -1;
    }
    return handle;
}

HC_BOOL NET_DVR_StopVoiceCom(int talk)
{
    std::shared_ptr<Talk> entry = TakeEntry(Sdk().talks, talk);
    if (!entry)
        return 0;
    int id;
    if (std::shared_ptr<devsim::Client> client = entry->session.Close(&id))
        client->StopTalk(id, sdkstandin::kStopWaitMs);
    return 1;
}

HC_BOOL NET_DVR_VoiceComSendData(int talk, const char *data, uint32_t length)
{
    std::shared_ptr<Talk> entry = FindEntry(Sdk().talks, talk);
    // A null data pointer passes only with length 0.
    if (!entry || (!data && length)) {
        SetError(HC_PARAMETER_ERROR);
        return 0;
    }
    int id;
    std::shared_ptr<devsim::Client> client = entry->session.Current(&id);
    // Without a current client the send counts as disconnected and takes the same error mapping as
    // a failed send.
    const int rc = client ? client->SendTalk(id, data, length) : int(devsim::Disconnected);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

namespace {

// The stream handle only leads to the channel and the login; the command goes through the login's
// client, not the stream's session. The last error is replaced on success too.
HC_BOOL Ptz(int stream, int command, int v1, int v2, int stop, int presetOp, int preset)
{
    std::shared_ptr<Stream> entry = FindEntry(Sdk().streams, stream);
    if (!entry)
        return 0;
    const int rc = entry->login->Client()->SendPtz(entry->channel, command, v1, v2, 0, stop, presetOp, preset, 5000);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

HC_BOOL Tour(int stream, int tour, int op, int point, int value)
{
    std::shared_ptr<Stream> entry = FindEntry(Sdk().streams, stream);
    if (!entry)
        return 0;
    const int rc = entry->login->Client()->EditTour(entry->channel, tour, op, point, value, 5000);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

} // namespace

HC_BOOL NET_DVR_PTZControlWithSpeed(int stream, uint32_t command, uint32_t stop, uint32_t speed)
{
    return Ptz(stream, int(command), int(speed), 0, int(stop), devsim::PresetNone, 0);
}

HC_BOOL NET_DVR_PTZControl(int stream, uint32_t command, uint32_t stop)
{
    return Ptz(stream, int(command), 0, 0, int(stop), devsim::PresetNone, 0);
}

HC_BOOL NET_DVR_PTZPreset(int stream, uint32_t command, uint32_t preset)
{
    // Commands other than 8, 9 and 39 become -1 and are refused before the stream is looked up.
    // Command 39 with preset 5 ends as Ptz(stream, 39, 0, 0, 0, PresetGoto, 5).
    const int op = command == 8 ? devsim::PresetSet : command == 9 ? devsim::PresetClear
                   : command == 39 ? devsim::PresetGoto : -1;
    if (op < 0) {
        SetError(HC_PARAMETER_ERROR);
        return 0;
    }
    return Ptz(stream, int(command), 0, 0, 0, op, int(preset));
}

HC_BOOL NET_DVR_PTZCruise(int stream, uint32_t command, uint8_t tour, uint8_t point, uint16_t value)
{
    // Commands 30 to 33 edit the tour through Tour. 37 and 38 go out as PTZ commands with the tour
    // number as v1 and ignore point and value; 37 sends stop 0 and 38 sends stop 1.
    switch (command) {
    case 30: return Tour(stream, tour, devsim::TourSetPreset, point, value);
    case 31: return Tour(stream, tour, devsim::TourSetDwell, point, value);
    case 32: return Tour(stream, tour, devsim::TourSetSpeed, point, value);
    case 33: return Tour(stream, tour, devsim::TourDeletePoint, point, value);
    case 37:
    case 38: return Ptz(stream, int(command), tour, 0, command == 38 ? 1 : 0, devsim::PresetNone, 0);
    default:
        SetError(HC_PARAMETER_ERROR);
        return 0;
    }
}

HC_BOOL NET_DVR_PTZTrack(int stream, uint32_t command)
{
    return Ptz(stream, int(command), 0, 0, 0, devsim::PresetNone, 0);
}

// The stream only leads to the login here; the tour is read from the channel argument, which may
// differ from the stream's own.
HC_BOOL NET_DVR_GetPTZCruise(int stream, int channel, int tour, HcCruiseRecord *record)
{
    std::shared_ptr<Stream> entry = FindEntry(Sdk().streams, stream);
    if (!entry)
        return 0;
    const int ch = DevsimChannel(entry->login->info, channel);
    if (ch < 0 || !record) {
        SetError(ch < 0 ? HC_CHANNEL_ERROR : HC_PARAMETER_ERROR);
        return 0;
    }
    std::vector<devsim::TourPoint> points;
    const int rc = entry->login->Client()->ListTour(ch, tour, &points, 5000);
    SetError(ErrorOf(rc));
    if (rc != devsim::Ok)
        return 0;
    // Cleared only after a successful read, so a failure leaves the record untouched and slots
    // past the last point are zero. Points beyond the 32nd are left out.
    std::memset(record, 0, sizeof *record);
    const size_t n = std::min(points.size(), size_t(32));
    for (size_t i = 0; i < n; ++i) {
        // The cast alone would wrap: 300 is stored as 255 rather than 44, and -5 as 0 rather than
        // 251.
        record->points[i].preset = static_cast<uint8_t>(std::max(0, std::min(255, points[i].preset)));
        record->points[i].dwell = static_cast<uint8_t>(std::max(0, std::min(255, points[i].dwell)));
        record->points[i].speed = static_cast<uint8_t>(std::max(0, std::min(255, points[i].speed)));
    }
    return 1;
}
