/*
 * Runs one live stream from a device adapter into a decode channel and passes recording, sound,
 * colour and display calls on to that channel. OpenVideo readies the channel before it starts the
 * adapter; from then on blocks travel from RealPlayDataCallback through OnStreamData to InputData.
 * The channel number in m_decodeChannel ties the methods together: at -1 the channel lookup gives
 * null, and calls that need a channel do nothing or report failure. CloseVideo stops the adapter
 * first, then the channel, gives the port back and resets the session.
 */
#include "realplaysession.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "mediasdk.h"
#include "netsdkinterface.h"
#include "sdkmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <cstring>

namespace {

constexpr int kLocalFailure = -10009;
// Atomic because the adapter's data thread reads it while another thread may set it.
std::atomic<CRealPlaySession::StreamObserver> g_observer{nullptr};

// Gives null when there is no SDK manager, so callers test the result before use.
CNetSdkInterface *Adapter(int factory)
{
    CSdkManager *sdk = MediaSdkManager();
    return sdk ? sdk->GetNetSdk(factory) : nullptr;
}

CDecodeChannel *DecodeChannelOf(int number)
{
    return number < 0 ? nullptr : CDecodeManager::GetInstance()->GetChannel(number);
}

// Holds a device record for the length of one call.
struct DeviceRef
{
    // The destructor releases the record on every way out of the caller, early returns included. d
    // stays null when GetDevice finds no record, so callers test it first.
    explicit DeviceRef(int id) : d(CDataManager::GetInstance()->GetDevice(id)) {}
    ~DeviceRef()
    {
        if (d)
            d->Release();
    }
    DEVICE_INFO *d;
};

// Always 15 characters in local time: eight digits for the day, an underscore and six for the
// time.
QString TimeStampText(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

} // namespace

QString FileNamePart(const QString &name)
{
    QString out = name;
    // Separators go first, then double dots: "../a" becomes ".._a" and ends as "___a". A single
    // dot stays, so "a...b" becomes "a__.b".
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.replace(QLatin1Char('\\'), QLatin1Char('_'));
    out.replace(QStringLiteral(".."), QStringLiteral("__"));
    return out;
}

// The user value is the session that OpenVideo passed in, so the session must outlive the stream
// it started.
void RealPlayDataCallback(int streamHandle, int dataType, unsigned char *data, int length, void *user)
{
    if (user)
        static_cast<CRealPlaySession *>(user)->OnStreamData(streamHandle, dataType, data, length);
}

CRealPlaySession::CRealPlaySession(int deviceId, int channel) : m_deviceId(deviceId), m_channel(channel) {}

CRealPlaySession::~CRealPlaySession()
{
    // A null key closes the stream however many panes still show it. With no stream handle there
    // is nothing to stop, since a failed OpenVideo has already cleaned up after itself.
    if (m_streamHandle != 0)
        CloseVideo(nullptr, nullptr);
}

// The record file name, folder and times are kept, so they can still be read after a close. The
// stream type returns to 0 and must be set again before the next open if another is wanted.
void CRealPlaySession::Reset()
{
    m_streamHandle = 0;
    m_streamType = 0;
    m_recording = false;
    m_decodeChannel = -1;
    m_loginHandle = 0;
    m_factory = 0;
}

quint32 CRealPlaySession::Now() const
{
    return m_clock ? m_clock() : quint32(QDateTime::currentSecsSinceEpoch());
}

int CRealPlaySession::OpenVideo(void *windowKey, void *windowHandle)
{
    int port = -1;
    // The port is marked as taken only once the stream runs, so the failure paths below have no
    // port state to undo.
    if (CDecodeManager::GetInstance()->GetFreePort(port) != 0 || port < 0)
        return kLocalFailure;
    DeviceRef device(m_deviceId);
    if (!device.d)
        return kLocalFailure;
    // Set before StartRealPlay, because the data callback finds its channel through this number
    // and blocks may arrive before that call returns.
    m_decodeChannel = port;
    // Copied from the record, which is released when this method ends; CloseVideo needs both
    // values to stop the stream.
    m_factory = device.d->DevFac;
    m_loginHandle = device.d->LoginHandle;
    CNetSdkInterface *sdk = Adapter(m_factory);
    CDecodeChannel *channel = DecodeChannelOf(port);
    if (!sdk || !channel) {
        m_decodeChannel = -1;
        return kLocalFailure;
    }
    channel->AddDisplay(windowKey, windowHandle);
    // Each later step undoes the earlier ones when it fails, in reverse order: stream, display,
    // channel number.
    if (!channel->OpenStream(0, m_factory, true)) {
        channel->RemoveDisplay(windowKey, windowHandle);
        m_decodeChannel = -1;
        return kLocalFailure;
    }
    if (!channel->StartPlay(windowHandle)) {
        channel->CloseStream(0);
        channel->RemoveDisplay(windowKey, windowHandle);
        m_decodeChannel = -1;
        return kLocalFailure;
    }
    // Stays 0 if the adapter reports no reason, and the method then returns kLocalFailure. An
    // error of 7 would be returned as 7.
    int error = 0;
    const int stream =
        sdk->StartRealPlay(m_loginHandle, m_channel, m_streamType, 0, &RealPlayDataCallback, this, &error);
    if (stream != 0) {
        m_streamHandle = stream;
        CDecodeManager::GetInstance()->SetPortState(port, 0);
        channel->SetLiveStream(m_deviceId, m_channel);
        return 0;
    }
    channel->CloseStream(0);
    channel->StopPlay(0, 1); // also takes every display target off
    channel->RemoveAllDisplays();
    // The free port is no longer this session's: a later close must not stop another session's stream on it.
    m_decodeChannel = -1;
    return error != 0 ? error : kLocalFailure;
}

// With a key, one pane is taken off and the stream runs on while others remain: with three panes
// the first call returns 2. With a null key the stream is closed at once and all panes are taken
// off.
int CRealPlaySession::CloseVideo(void *windowKey, void *windowHandle)
{
    const int number = m_decodeChannel;
    if (windowKey) {
        CDecodeChannel *channel = DecodeChannelOf(number);
        if (!channel)
            return 0;
        const int left = channel->RemoveDisplay(windowKey, windowHandle);
        if (left > 0)
            return left;
        if (CNetSdkInterface *sdk = Adapter(m_factory)) {
            // The source is stopped before the channel, so the adapter does not go on feeding a
            // channel that is being closed.
            if (m_streamHandle != 0)
                sdk->StopRealPlay(m_streamHandle, m_loginHandle, m_channel);
            channel->StopPlay(0, 1);
            channel->CloseStream(0);
        }
    } else {
        if (CNetSdkInterface *sdk = Adapter(m_factory)) {
            if (m_streamHandle != 0)
                sdk->StopRealPlay(m_streamHandle, m_loginHandle, m_channel);
            if (CDecodeChannel *channel = DecodeChannelOf(number)) {
                channel->StopPlay(0, 1);
                channel->CloseStream(0);
                channel->RemoveAllDisplays();
            }
        }
    }
    if (CDecodeChannel *channel = DecodeChannelOf(number))
        channel->ClearLiveStream();
    if (number >= 0)
        CDecodeManager::GetInstance()->SetPortState(number, 1);
    // Must come last: the calls above still need the stream handle, login handle and factory code
    // that this clears.
    Reset();
    return 0;
}

void CRealPlaySession::AddDisplay(void *windowKey, void *windowHandle)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    // Panes join a stream that is already open; the first pane is added by OpenVideo itself.
    if (channel && channel->IsOpen())
        channel->AddDisplay(windowKey, windowHandle);
}

// Either key may be null, which makes this a plain add or a plain remove. Unlike CloseVideo, it
// leaves the stream running even when the last pane goes.
void CRealPlaySession::ChangeWindow(void *oldKey, void *newKey)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel)
        return;
    if (oldKey)
        channel->RemoveDisplay(oldKey, nullptr);
    if (newKey)
        channel->AddDisplay(newKey, nullptr);
}

int CRealPlaySession::DisplayCount()
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel ? channel->DisplayCount() : 0;
}

bool CRealPlaySession::HasDisplay(void *windowKey)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel && channel->HasDisplay(windowKey);
}

bool CRealPlaySession::StartRecord(int format)
{
    // Cleared before anything can fail, so RecordPathTooLong() speaks of the latest attempt.
    m_recordPathTooLong = false;
    // A format of -1 means the one used last, which starts as 0.
    if (format == -1)
        format = m_recordFormat;
    m_recordFormat = format;
    // Read once, so the time in the file name and m_recordStart are the same second.
    const quint32 now = Now();
    // The module's threads read the settings while the window's thread may change them: under the store's lock.
    StorageSettings storage;
    CDataManager::GetInstance()->GetStorageSettings(&storage);
    m_recordFolder = storage.manualRecordPath;
    QDir().mkpath(m_recordFolder);
    DeviceRef device(m_deviceId);
    if (!device.d)
        return false;
    const int factory = device.d->DevFac;
    // At most 64 bytes are read, so a name that fills its field without a terminating zero does
    // not run on into the next field.
    const QString name = FileNamePart(QString::fromUtf8(device.d->DevName, int(strnlen(device.d->DevName, 64))));
    // Factories 4 and 9 get the .h264 ending even when format 1 is asked for.
    const bool avi = format == 1 && factory != 4 && factory != 9;
    // The channel is counted from 1 in the name: factory 3, device "Gate" and channel 0 give a
    // name that begins with "03_Gate_1_".
    const QString fileName = QStringLiteral("%1_%2_%3_%4%5")
                                 .arg(factory, 2, 10, QLatin1Char('0'))
                                 .arg(name)
                                 .arg(m_channel + 1)
                                 .arg(TimeStampText(now))
                                 .arg(avi ? QStringLiteral(".avi") : QStringLiteral(".h264"));
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel)
        return false;
    // The limit counts UTF-8 bytes, not characters: 100 two-byte letters use up 200 of the 255. A
    // path of exactly 255 bytes passes.
    const QByteArray path = (m_recordFolder + QLatin1Char('/') + fileName).toUtf8();
    // A cut path would name another file, and the finished file could not be found again.
    m_recordPathTooLong = path.size() > MaxPathBytes;
    if (m_recordPathTooLong) {
        qWarning() << "recording refused: its path is" << path.size() << "bytes long";
        return false;
    }
    m_recording = channel->StartRecord(0, path.constData(), format);
    // A refused start leaves the name and start time of the previous recording in place.
    if (m_recording) {
        m_recordFileName = fileName;
        m_recordStart = now;
    }
    return m_recording;
}

void CRealPlaySession::StopRecord()
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel)
        return;
    // With no channel the method has already returned, so the end time changes only when there is
    // a channel to stop.
    m_recording = false;
    m_recordEnd = Now();
    channel->StopRecord(0);
}

bool CRealPlaySession::CapturePicture(const char *path, int pictureType)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel && channel->CapturePicture(0, path, pictureType);
}

quint64 CRealPlaySession::PicturesDecoded() const
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel ? channel->PicturesDelivered() : 0;
}

bool CRealPlaySession::SoundOn(int flag)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel || !channel->PlaySound(0))
        return false;
    // Local playback has started by now. For factory 0 with flag 0 the device must also be told to
    // send audio, and the result then depends on that call too.
    if (flag == 0 && m_factory == 0) {
        CNetSdkInterface *sdk = Adapter(0);
        return sdk && sdk->AudioEnableSend(m_streamHandle, true);
    }
    return true;
}

bool CRealPlaySession::SoundOff()
{
    if (m_factory != 0)
        return false;
    CNetSdkInterface *sdk = Adapter(0);
    return sdk && sdk->AudioEnableSend(m_streamHandle, false);
}

bool CRealPlaySession::SetVolume(int level)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    // Levels run from 0 to 10 and are not checked here; 10 * 6553 = 65530 still fits the 16 bits
    // that GetVolume reads back.
    return channel && channel->SetVolume(0, level * 6553);
}

bool CRealPlaySession::GetVolume(int *level)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel || !level)
        return false;
    const unsigned v = unsigned(channel->GetVolume(0)) & 0xFFFFu;
    // The division rounds down, and the step up makes good for it: level 5 is stored as 32765,
    // gives 327650 / 65535 = 4 and is reported as 5. A full 65535 gives 10 and is left alone.
    int q = int(v * 10 / 65535);
    if (q < 10)
        ++q;
    *level = q;
    return true;
}

bool CRealPlaySession::SetColor(int brightness, int contrast, int saturation, int hue)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel && channel->IsOpen() && channel->SetColor(0, brightness, contrast, saturation, hue);
}

bool CRealPlaySession::GetColor(int *brightness, int *contrast, int *saturation, int *hue)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    return channel && channel->IsOpen() && channel->GetColor(0, brightness, contrast, saturation, hue);
}

void CRealPlaySession::DrawSelectRect(void *windowKey, int x1, int y1, int x2, int y2)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (channel && channel->IsOpen())
        channel->DrawSelectRect(windowKey, QPoint(x1, y1), QPoint(x2, y2));
}

void CRealPlaySession::SetZoomRect(void *windowKey, int x1, int y1, int x2, int y2, bool on)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (channel && channel->IsOpen())
        channel->SetZoomRect(windowKey, QPoint(x1, y1), QPoint(x2, y2), on);
}

bool CRealPlaySession::SetDisplayOptions(int mode, const void *block, void *windowKey, int show)
{
    CDecodeChannel *channel = DecodeChannelOf(m_decodeChannel);
    if (!channel)
        return false;
    const int value = mode == 2 ? 1 : mode == 3 ? 2 : 0;
    // A show of 0 takes the pane off; another value adds it and is itself passed on as the window
    // handle.
    if (windowKey) {
        if (show == 0)
            channel->RemoveDisplay(windowKey, nullptr);
        else
            channel->AddDisplay(windowKey, reinterpret_cast<void *>(quintptr(show)));
    }
    // Mode 3 sends 2, 0, 3: the mapped value first, the mode as given last.
    qint32 head[3] = {value, 0, mode};
    channel->SetParam(0, 10, head);
    // The block must hold 256 readable bytes, which land at offsets 8 to 263; the rest stays zero.
    // A null block sends all zeros.
    unsigned char options[1032] = {};
    if (block)
        std::memcpy(options + 8, block, 256);
    channel->SetParam(0, 11, options);
    return true;
}

void CRealPlaySession::SetStreamObserver(StreamObserver observer)
{
    g_observer = observer;
}

void CRealPlaySession::OnStreamData(int, int dataType, const unsigned char *data, int length)
{
    // Read once, so the observer and the channel lookup use the same number even if the session is
    // closed meanwhile.
    const int number = m_decodeChannel.load();
    if (CDecodeChannel *channel = DecodeChannelOf(number)) {
        // Loaded into a local, so the pointer tested is the pointer called even if the observer is
        // cleared in between. It sees the block before the channel does.
        if (StreamObserver observer = g_observer.load())
            observer(number, dataType, data, length);
        channel->InputData(0, reinterpret_cast<const char *>(data), length, dataType);
    }
}
