#ifndef DECODECHANNEL_H
#define DECODECHANNEL_H

#include <playapi.h>

#include <QPoint>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

class DisplayTarget;
class NewPlayer;

// One numbered decoding context of a play library (the channel number is its port) with the panes that show its
// pictures. The base keeps the display targets; the decoding operations are the play library's.
class CDecodeChannel
{
public:
    explicit CDecodeChannel(int port);
    CDecodeChannel(const CDecodeChannel &) = delete;
    CDecodeChannel &operator=(const CDecodeChannel &) = delete;

    // Display targets; the window key is the pane's picture widget, compared as an address.
    virtual void AddDisplay(void *windowKey, void *windowHandle);
    virtual int RemoveDisplay(void *windowKey, void *windowHandle);
    virtual void RemoveAllDisplays();
    virtual bool HasDisplay(void *windowKey);
    virtual int DisplayCount();
    virtual void DrawSelectRect(void *windowKey, QPoint first, QPoint second);
    virtual void SetZoomRect(void *windowKey, QPoint first, QPoint second, bool on);

    // Decoding operations; the leading integer is ignored (callers pass 0).
    virtual bool OpenStream(int, int adapterFac, bool live) = 0;
    virtual bool CloseStream(int) = 0;
    virtual bool OpenFile(int, int ignored, const char *path) = 0;
    virtual bool CloseFile(int) = 0;
    virtual bool StartPlay(void *windowHandle) = 0;
    virtual bool StopPlay(int, int ignored) = 0;
    virtual bool InputData(int, const char *data, int length, int dataType) = 0;
    virtual bool PlaySound(int) = 0;
    virtual bool StopSound(int) = 0;
    virtual bool CapturePicture(int, const char *path, int format) = 0;
    virtual bool SetColor(int, int brightness, int contrast, int saturation, int hue) = 0;
    virtual bool GetColor(int, int *brightness, int *contrast, int *saturation, int *hue) = 0;
    virtual bool PlayFast(int) = 0;
    virtual bool PlaySlow(int) = 0;
    virtual bool Pause(int, bool pause) = 0;
    virtual bool SetPlayPos(int, float position) = 0;
    virtual float GetPlayPos(int) = 0;
    virtual bool StepForward(int) = 0;
    virtual bool StepBack(int) = 0;
    virtual int GetBufferValue(int, int kind) = 0;
    virtual int GetSourceBufferRemain(int) = 0;
    virtual bool ResetSourceBuffer(int) = 0;
    virtual bool ResetBuffer(int) = 0;
    virtual bool RefreshPlay(int) = 0;
    virtual bool QueryInfo(int, int type, char *buffer, int size, int *returned) = 0;
    virtual bool StartRecord(int, const char *path, int format) = 0;
    virtual bool StopRecord(int) = 0;
    virtual bool SetVolume(int, int volume) = 0;
    virtual int GetVolume(int) = 0;
    virtual bool SetParam(int, int id, void *value) = 0;
    virtual bool SetFileEndCallback(int, PlayApiFileEndCallback callback, void *user) = 0;
    virtual bool SetDecodePasswordCallback(int, PlayApiDecodeErrorCallback callback, void *user) = 0;

    virtual ~CDecodeChannel();

    // A decoded picture from the play library's decoding thread, drawn into every pane of the channel.
    void DeliverFrame(const char *data, int size, int width, int height);

    int GetPort() const { return m_port; }
    // How many pictures the play library has delivered on this channel so far.
    uint64_t PicturesDelivered() const { return m_delivered.load(); }
    bool IsOpen() const { return m_open.load(); }
    // What is open: a file (OpenFile) rather than a stream.
    bool IsFileOpen() const { return m_open.load() && m_file.load(); }
    int GetPlayFac() const { return m_playFac.load(); }
    // The live camera stream the channel decodes, named by its session (device and channel) while it is open, so a
    // reader that may take no lock (the live page) finds the picture count of a pane's stream.
    void SetLiveStream(int deviceId, int channel) { m_liveStream.store(LiveStreamTag(deviceId, channel)); }
    void ClearLiveStream() { m_liveStream.store(0); }
    bool DecodesLiveStream(int deviceId, int channel) const
    {
        return m_liveStream.load() == LiveStreamTag(deviceId, channel);
    }

protected:
    // Calls f for every display target, under the target mutex.
    void ForEachTarget(const std::function<void(NewPlayer *, DisplayTarget *)> &f);

    const int m_port;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_file{false};
    std::atomic<int> m_playFac{0};

private:
    static uint64_t LiveStreamTag(int deviceId, int channel)
    {
        return uint64_t(uint32_t(deviceId)) << 32 | uint32_t(channel + 1);
    }

    std::atomic<uint64_t> m_liveStream{0};  // 0: no live stream
    std::atomic<uint64_t> m_delivered{0};  // pictures the play library delivered, numbering them for paint observers
    std::map<void *, DisplayTarget *> m_targets;
    std::mutex m_targetMutex;
};

// The frame callback given to the play library: the user value is the channel.
void DecodedFrameCallback(int port, const char *frame, int size, int width, int height, int stamp, int type,
                          void *user);
// Given to PlayApi_OpenFileEx as its first callback; does nothing.
void EmptyPlayCallback(int port, void *user);
// Turns the sound of every loaded play library off; false when none is loaded.
bool StopSoundAll();
// At the end of the program, on the GUI thread, once every decode channel is gone: the display windows' adds, plays
// and removals still queued are delivered, so that the panes' display targets are freed.
void DeliverQueuedDisplayWork();

#endif
