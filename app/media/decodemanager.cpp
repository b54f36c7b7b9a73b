/*
 * Hands out live decode ports, owns the channel objects behind them and turns play-library decode
 * errors into notifications for the user interface. The single instance is made on first use, and
 * CreateChannels must then fill the channel table before GetChannel finds anything. Each new
 * channel is given DecodeErrorCallback with the manager as user value, which leads errors back
 * into ReportDecodeError. Talk audio and audio capture go past the channel objects and call the
 * play library directly. Separate mutexes guard the instance pointer, the port flags and the error
 * throttle.
 */
#include "decodemanager.h"

#include "decodesoftchannel.h"
#include "mediasdk.h"
#include "playsdkinterface.h"
#include "sdkmanager.h"
#include "debugout.h"

#include <core/appcontext.h>
#include <hub/mdlmessage.h>

#include <QDateTime>
#include <QDebug>

#include <cstring>

namespace {

CDecodeManager *g_instance = nullptr;
// How long announcing a group of live streams waits for the play library's threads to be ready for them.
constexpr int kPrepareWaitMs = 300;
std::mutex g_instanceMutex;

// The talk-audio ports take no fallback to the adapter's own factory code.
CPlaySdkInterface *TalkSdk(int adapterFac)
{
    CSdkManager *manager = MediaSdkManager();
    const int fac = manager->GetDecodeFac(adapterFac);
    return fac == -1 ? nullptr : manager->GetPlaySdk(fac);
}

}  // namespace

CDecodeManager *CDecodeManager::GetInstance()
{
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    if (!g_instance)
        g_instance = new CDecodeManager;
    return g_instance;
}

// Deleting under the instance lock means a LivePictures scan has either finished or finds no
// manager. The lock is not recursive, so nothing the destructor reaches on this thread may call
// GetInstance or LivePictures.
void CDecodeManager::ReleaseInstance()
{
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

// The outputs are written only when the answer is true. The instance lock is held through the
// scan, so the channels cannot be deleted while they are read.
bool CDecodeManager::LivePictures(int deviceId, int channel, int *port, uint64_t *pictures)
{
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    for (int i = 0; g_instance && i < LivePorts; ++i) {
        const CDecodeChannel *decode = g_instance->GetChannel(i);
        if (decode && decode->DecodesLiveStream(deviceId, channel)) {
            *port = i;
            *pictures = decode->PicturesDelivered();
            return true;
        }
    }
    return false;
}

CDecodeManager::CDecodeManager()
{
    // A flag of 1 means free, which is the value GetFreePort and PrepareLivePorts look for.
    std::memset(m_freePorts, 1, sizeof m_freePorts);
}

CDecodeManager::~CDecodeManager()
{
    for (CDecodeChannel *&channel : m_channels) {
        if (!channel)
            continue;
        // The play library holds the channel and the manager as callback user values: a stream still open is
        // closed and the error callback taken back first, so no callback reaches them once they are gone.
        channel->SetDecodePasswordCallback(0, nullptr, nullptr);
        if (channel->IsOpen()) {
            // StopPlay also takes the channel's panes off, and it comes before the close so that
            // playing has ended when the stream or file goes.
            channel->StopPlay(0, 1);
            if (channel->IsFileOpen())
                channel->CloseFile(0);
            else
                channel->CloseStream(0);
        }
        delete channel;
        channel = nullptr;
    }
}

// A count above MaxChannels changes nothing. Calling again keeps the channels already made; a
// smaller count only hides the upper ones from GetChannel, and the destructor still frees them.
// The count is set before the slots are filled and no lock is taken, so other threads should look
// channels up only after this returns.
bool CDecodeManager::CreateChannels(int count)
{
    if (count > MaxChannels)
        return false;
    m_channelCount = count;
    for (int i = 0; i < count; ++i) {
        if (m_channels[i])
            continue;
        m_channels[i] = new CDecodeSoftChannel(i);
        m_channels[i]->SetDecodePasswordCallback(0, DecodeErrorCallback, this);
    }
    return true;
}

// The port is only found, not reserved: until SetPortState gives it a flag other than 1, the next
// call returns the same one. On -1 `port` is left as it was.
int CDecodeManager::GetFreePort(int &port)
{
    std::lock_guard<std::mutex> lk(m_portMutex);
    for (int i = 0; i < LivePorts; ++i)
        if (m_freePorts[i] == 1) {
            port = i;
            return 0;
        }
    return -1;
}

int CDecodeManager::SetPortState(int port, int flag)
{
    if (port < 0 || port >= LivePorts)
        return 0;
    std::lock_guard<std::mutex> lk(m_portMutex);
    m_freePorts[port] = static_cast<unsigned char>(flag);
    return 0;
}

// The ports stay free, as only their flags are read. With ports 0 and 1 taken and a count of 3,
// ports 2, 3 and 4 are announced, and only port 4 carries the wait time.
int CDecodeManager::PrepareLivePorts(int count, int adapterFac, bool wait)
{
    CSdkManager *manager = MediaSdkManager();
    if (!manager || count <= 0)
        return 0;
    const int decodeFac = manager->GetDecodeFac(adapterFac);
    CPlaySdkInterface *sdk = manager->GetPlaySdk(decodeFac == -1 ? adapterFac : decodeFac);
    if (!sdk)
        return 0;
    int ports[LivePorts];
    int found = 0;
    {
        // The lock covers just the copying of port numbers, so the wait inside SetParam does not
        // hold up GetFreePort or SetPortState.
        std::lock_guard<std::mutex> lk(m_portMutex);
        for (int i = 0; i < LivePorts && found < count; ++i)
            if (m_freePorts[i] == 1)
                ports[found++] = i;
    }
    // With `wait`, the last announcement waits (briefly) for the threads: started before the streams, they start at
    // once; started while the streams' first pictures are decoded, they would wait on those.
    int announced = 0;
    int waitMs = kPrepareWaitMs;
    for (int i = 0; i < found; ++i)
        announced +=
            sdk->SetParam(ports[i], PLAYAPI_PARAM_PREPARE, wait && i + 1 == found ? &waitMs : nullptr) ? 1 : 0;
    return announced;
}

bool CDecodeManager::OpenTalkAudio(int port, int adapterFac)
{
    CPlaySdkInterface *sdk = TalkSdk(adapterFac);
    if (!sdk || !sdk->OpenStream(port, nullptr, 0, 1024000))
        return false;
    // The first step that fails skips the rest, and the stream opened above is closed again so the
    // port is not left half open.
    if (!sdk->SetStreamOpenMode(port, 0) || !sdk->SetDisplayBuf(port, 6) || !sdk->StartPlay(port, nullptr)) {
        sdk->CloseStream(port);
        return false;
    }
    if (sdk->PlaySound(port))
        return true;
    sdk->StopPlay(port);
    sdk->CloseStream(port);
    return false;
}

bool CDecodeManager::CloseTalkAudio(int port, int adapterFac)
{
    CPlaySdkInterface *sdk = TalkSdk(adapterFac);
    if (!sdk)
        return false;
    // Each result is stored first so that all three calls are made even when an earlier one fails;
    // joined directly with &&, a failed StopSound would leave the stream open.
    const bool sound = sdk->StopSound();
    const bool stopped = sdk->StopPlay(port);
    const bool closed = sdk->CloseStream(port);
    return sound && stopped && closed;
}

bool CDecodeManager::InputTalkAudio(int port, int adapterFac, const char *data, int length, int dataType)
{
    CPlaySdkInterface *sdk = TalkSdk(adapterFac);
    return sdk && sdk->InputData(port, data, length, dataType);
}

bool CDecodeManager::OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate,
                                     int blockSize, int reserved, void *user, int adapterFac)
{
    CPlaySdkInterface *sdk = TalkSdk(adapterFac);
    return sdk && sdk->OpenAudioRecord(callback, bitsPerSample, sampleRate, blockSize, reserved, user);
}

bool CDecodeManager::CloseAudioRecord(int adapterFac)
{
    CPlaySdkInterface *sdk = TalkSdk(adapterFac);
    return sdk && sdk->CloseAudioRecord();
}

void CDecodeManager::ReportDecodeError(int channel, int errorCode)
{
    if (channel < 0 || channel >= MaxChannels)
        return;
    const uint32_t now = m_clock ? m_clock() : uint32_t(QDateTime::currentSecsSinceEpoch());
    {
        // Channels 64-67 are driven from two threads; the entry is kept whole.
        std::lock_guard<std::mutex> lk(m_throttleMutex);
        Throttle &t = m_throttle[channel];
        // With code 1 notified at second 100, a repeat at 110 is dropped and one at 111 passes. A
        // dropped repeat does not renew the time, so a lasting error keeps being notified. A
        // different code passes at once and replaces the remembered one.
        if (t.lastCode == errorCode && now - t.lastTime <= 10)
            return;
        t.lastCode = errorCode;
        t.lastTime = now;
    }
    qCDebug(PaneLog, "nErrorCode %d", errorCode);
    // The throttle lock is already released here, so a slow sink does not block errors of other
    // channels.
    MdlMessage record = MdlZeroed();
    record.code = NotifyDecodeError;
    record.kind = MDL_KIND_NOTIFY;
    record.param[0] = channel;     // byte 16
    record.param[6] = errorCode;   // byte 40
    if (m_sink)
        m_sink(record);
    else
        CAppContext::GetInstance()->PushUiMessage(record);
}

void DecodeErrorCallback(int port, int errorCode, void *user)
{
    if (user)
        static_cast<CDecodeManager *>(user)->ReportDecodeError(port, errorCode);
}
