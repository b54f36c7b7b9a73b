#ifndef REALPLAYSESSION_H
#define REALPLAYSESSION_H

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// The media side of one live camera stream: one channel of one device, fed from the device's adapter into one live
// decode channel (0-63) whose display targets are the panes that show it, and recorded locally by that channel's
// play library. The live-view module owns every session and calls it with its session mutex held; the adapter's
// data thread calls OnStreamData without any lock.
//
// The session keeps no pointer to its decode channel or adapter: both are looked up by number on every call, so a
// block arriving after a close (decode channel -1) is dropped.
class CRealPlaySession
{
public:
    CRealPlaySession(int deviceId, int channel);
    ~CRealPlaySession();
    CRealPlaySession(const CRealPlaySession &) = delete;
    CRealPlaySession &operator=(const CRealPlaySession &) = delete;

    void Reset();

    // 0 opened; -10009 a local failure; otherwise the adapter's error code. On every failure the pane is taken
    // off the decode channel again, so the port's next stream never draws into it.
    int OpenVideo(void *windowKey, void *windowHandle);
    // Panes still showing the stream (0 when it was closed).
    int CloseVideo(void *windowKey, void *windowHandle);
    void AddDisplay(void *windowKey, void *windowHandle);
    void ChangeWindow(void *oldKey, void *newKey);
    int DisplayCount();
    bool HasDisplay(void *windowKey);

    // The longest whole path a recording or picture file may have: the records that report it carry no more.
    enum { MaxPathBytes = 255 };

    // False also when the file's whole path would be longer than MaxPathBytes (RecordPathTooLong()).
    bool StartRecord(int format);
    bool RecordPathTooLong() const { return m_recordPathTooLong; }
    void StopRecord();
    bool CapturePicture(const char *path, int pictureType);
    // Pictures decoded on the session's decode channel so far (0 when it has none).
    quint64 PicturesDecoded() const;
    bool SoundOn(int flag);
    bool SoundOff();
    bool SetVolume(int level);
    bool GetVolume(int *level);
    bool SetColor(int brightness, int contrast, int saturation, int hue);
    bool GetColor(int *brightness, int *contrast, int *saturation, int *hue);
    void DrawSelectRect(void *windowKey, int x1, int y1, int x2, int y2);
    void SetZoomRect(void *windowKey, int x1, int y1, int x2, int y2, bool on);
    bool SetDisplayOptions(int mode, const void *block, void *windowKey, int show);

    void OnStreamData(int streamHandle, int dataType, const unsigned char *data, int length);

    // A process-wide watcher of live data as it reaches the decode channels (port, data type, block), for the
    // live benchmark; null: none. Set before streams open.
    typedef void (*StreamObserver)(int decodeChannel, int dataType, const unsigned char *data, int length);
    static void SetStreamObserver(StreamObserver observer);

    // Where record times and file names take the time from (seconds since 1970); empty: the system clock.
    void SetClock(std::function<quint32()> clock) { m_clock = std::move(clock); }

    int DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    int StreamHandle() const { return m_streamHandle; }
    int StreamType() const { return m_streamType; }
    void SetStreamType(int type) { m_streamType = type; }
    int DecodeChannel() const { return m_decodeChannel; }
    bool IsRecording() const { return m_recording; }
    quint32 RecordStart() const { return m_recordStart; }
    quint32 RecordEnd() const { return m_recordEnd; }
    QString RecordFileName() const { return m_recordFileName; }
    QString RecordFolder() const { return m_recordFolder; }
    int RecordFormat() const { return m_recordFormat; }
    int FactoryCode() const { return m_factory; }
    int LoginHandle() const { return m_loginHandle; }

private:
    quint32 Now() const;

    const int m_deviceId;
    const int m_channel;
    int m_streamHandle = 0;
    int m_streamType = 0;
    std::atomic<int> m_decodeChannel{-1};
    bool m_recording = false;
    quint32 m_recordStart = 0;
    quint32 m_recordEnd = 0;
    QString m_recordFileName;
    QString m_recordFolder;
    int m_recordFormat = 0;
    bool m_recordPathTooLong = false;
    int m_factory = 0;
    int m_loginHandle = 0;
    std::function<quint32()> m_clock;
};

// The live data callback given to the adapter; the user value is the session.
void RealPlayDataCallback(int streamHandle, int dataType, unsigned char *data, int length, void *user);

// A device or channel name made fit to stand in a file name: path separators become "_" and ".." becomes "__",
// so the name can never leave its folder. Every other character is kept.
QString FileNamePart(const QString &name);

#endif
