#ifndef DECODEMANAGER_H
#define DECODEMANAGER_H

#include <playapi.h>

#include <cstdint>
#include <functional>
#include <mutex>

class CDecodeChannel;
struct MdlMessage;

// The owner of the 80 decode channels: live ports 0-63 handed out lowest first, playback panes on 64 + pane, the
// talk-audio ports, and the decode errors of the play libraries turned into notification 13 for the user
// interface, at most one per channel and code every 11 seconds.
class CDecodeManager
{
public:
    enum { MaxChannels = 80, LivePorts = 64, NotifyDecodeError = 13 };
    // The play library's code for data it could not decode whole (damaged
    // or lost on the way); its other codes are about the decode password.
    enum { DecodeErrorDamagedData = 1 };

    static CDecodeManager *GetInstance();
    static void ReleaseInstance();

    bool CreateChannels(int count);
    CDecodeChannel *GetChannel(int channel);
    // The live port that decodes the device channel's stream and how many pictures it has delivered so far; false
    // when no live port decodes it or there is no manager (none is made). The window's thread asks it: it takes
    // only the instance lock, which is held only while the manager is made or released.
    static bool LivePictures(int deviceId, int channel, int *port, uint64_t *pictures);
    int GetFreePort(int &port);
    int SetPortState(int port, int flag);
    // Tells the play library that decodes the adapter's streams that `count` live streams are about to open (a
    // layout or a group of channels about to be shown): it has a thread ready for each of the live ports they will
    // take, the lowest free ones, for a few seconds. With `wait`, returns once those threads are ready (within a
    // limit). Returns how many ports were announced.
    int PrepareLivePorts(int count, int adapterFac, bool wait);

    bool OpenTalkAudio(int port, int adapterFac);
    bool CloseTalkAudio(int port, int adapterFac);
    bool InputTalkAudio(int port, int adapterFac, const char *data, int length, int dataType);
    bool OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate, int blockSize,
                         int reserved, void *user, int adapterFac);
    bool CloseAudioRecord(int adapterFac);

    void ReportDecodeError(int channel, int errorCode);
    // Whether a decode error of notification 13 asks for the decode password. The play library reports damaged
    // data as PLAYAPI_ERROR_DECODE (1): that is still notified, throttled, but is no password prompt.
    static bool NeedsPassword(int errorCode) { return errorCode == PLAYAPI_ERROR_PASSWORD; }

    // Seams for tests: the clock (whole seconds since 1970) and where notifications go (default: the user
    // interface's inbox).
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
    void SetNotificationSink(std::function<void(const MdlMessage &)> sink) { m_sink = std::move(sink); }

private:
    CDecodeManager();
    ~CDecodeManager();

    struct Throttle {
        int lastCode = 0;
        uint32_t lastTime = 0;
    };

    CDecodeChannel *m_channels[MaxChannels] = {};
    int m_channelCount = 0;
    unsigned char m_freePorts[LivePorts];
    std::mutex m_portMutex;
    Throttle m_throttle[MaxChannels];
    std::mutex m_throttleMutex;
    std::function<uint32_t()> m_clock;
    std::function<void(const MdlMessage &)> m_sink;
};

// The decode-password callback of every channel: the user value is the manager.
void DecodeErrorCallback(int port, int errorCode, void *user);

#endif
