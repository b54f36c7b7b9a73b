/*
 * Carries voice both ways between the local sound device and a logged-in device. StartTalk checks
 * the login, opens the recording, then the play port, then the adapter's talk, and stores the talk
 * handle last. From then on captured blocks go through SendAudio and BuildBlock to the adapter,
 * and device audio through OnTalkAudio to the port. Both paths drop audio while the handle is 0,
 * as it is until a start succeeds and after a stop.
 */
#include "talksession.h"

#include "datamanager.h"
#include "decodemanager.h"
#include "g711.h"
#include "mediasdk.h"
#include "netsdkinterface.h"
#include "sdkmanager.h"

#include <QtGlobal>

#include <cstring>

namespace {

CNetSdkInterface *Adapter(int factory)
{
    CSdkManager *sdk = MediaSdkManager();
    return sdk ? sdk->GetNetSdk(factory) : nullptr;
}

int CaptureSize(int kind)
{
    switch (kind) {
    case 2: return 960;
    case 3:
    case 4: return 320;
    default: return 1024;
    }
}

} // namespace

void AudioCaptureCallback(const char *block, int length, void *user)
{
    if (user)
        static_cast<CTalkSession *>(user)->SendAudio(block, length);
}

void CTalkSession::OnTalkData(int talkHandle, unsigned char *data, int length, unsigned char flag, void *user)
{
    if (user)
        static_cast<CTalkSession *>(user)->OnTalkAudio(talkHandle, data, length, flag);
}

CTalkSession::CTalkSession()
{
    m_device.Clear();
}

CTalkSession::~CTalkSession()
{
    StopTalk();
}

bool CTalkSession::StartTalk()
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(m_deviceId);
    if (!device)
        return false;
    // The session keeps its own copy; factory and login are read before Release, after which the
    // pointer must not be used.
    m_device.Assign(*device);
    m_device.RefCount = 0;
    const int factory = device->DevFac;
    const int login = device->LoginHandle;
    device->Release();
    CNetSdkInterface *sdk = Adapter(factory);
    TalkFormat format{};
    if (!sdk || dm->GetLoginState(m_deviceId) != 2 || dm->GetStreamInfoEntry(m_deviceId, m_codecKind, &format) != 0)
        return false;
    m_sampleRate = format.nSampleRate;
    // Sample width and factory are set before the recording opens, because SendAudio reads them on
    // the capture thread; blocks that come before the handle is stored are dropped.
    m_bitsPerSample = format.nBitsPerSample;
    m_factory = factory;
    CDecodeManager *decode = CDecodeManager::GetInstance();
    if (!decode->OpenAudioRecord(&AudioCaptureCallback, m_bitsPerSample, m_sampleRate, CaptureSize(m_codecKind), 0,
                                 this, factory))
        return false;
    m_port = m_codecKind == 0 ? 100 : 99;
    if (!decode->OpenTalkAudio(m_port, factory)) {
        decode->CloseAudioRecord(factory);
        return false;
    }
    const int handle = sdk->StartTalk(login, &format, &CTalkSession::OnTalkData, this);
    // Handle 0 means the talk did not start; what was opened is closed again in reverse order.
    if (handle == 0) {
        decode->CloseTalkAudio(m_port, factory);
        decode->CloseAudioRecord(factory);
        return false;
    }
    m_talkHandle = handle;
    return true;
}

bool CTalkSession::StopTalk()
{
    // The session's own copy names the adapter and play library, so a device deleted meanwhile is still closed
    // and no callback outlives the session.
    if (m_device.ID != 0 || m_talkHandle.load() != 0) {
        const int factory = m_device.DevFac;
        CDecodeManager *decode = CDecodeManager::GetInstance();
        decode->CloseAudioRecord(factory);
        decode->CloseTalkAudio(m_port, factory);
        if (CNetSdkInterface *sdk = Adapter(factory))
            sdk->StopTalk(m_talkHandle.load(), 0);
        m_talkHandle = 0;
    }
    m_device.Clear();
    return true;
}

int CTalkSession::BuildBlock(int codecKind, int bitsPerSample, const char *block, int length, unsigned char *out)
{
    // Clears the last block's remains and also supplies the two leading zero bytes of the header,
    // which are not written below.
    std::memset(out, 0, SendBufferSize);
    if (!block || length <= 0)
        length = 0;
    unsigned char *payload = out + HeaderSize;
    const int room = SendBufferSize - HeaderSize;
    int n = 0;
    unsigned char codec = 0;
    switch (codecKind) {
    case 0:
    case 1:
        // The captured block is the capture's own and read-only: the flipped bytes go into the send buffer.
        n = qMin(length, room);
        // Adding 0x80 flips the top bit of each byte: 0x00 becomes 0x80 and 0xFF becomes 0x7F.
        for (int i = 0; i < n; ++i)
            payload[i] = static_cast<unsigned char>(static_cast<unsigned char>(block[i]) + 0x80);
        codec = bitsPerSample == 16 ? 12 : 7;
        break;
    case 2:
        // G.711 makes one byte of each 16-bit sample, so twice the room may go in: at most 8176
        // bytes give 4088, all that fits behind the header.
        G711EncodeALaw(reinterpret_cast<const unsigned char *>(block), payload, qMin(length, room * 2), &n);
        codec = 14;
        break;
    case 4:
        G711EncodeMuLaw(reinterpret_cast<const unsigned char *>(block), payload, qMin(length, room * 2), &n);
        codec = 10;
        break;
    default:
        // Kind 3 and unknown kinds get no header, and SendAudio passes on a length of 0.
        return 0;
    }
    TalkAudioHeader *header = reinterpret_cast<TalkAudioHeader *>(out);
    header->start[2] = 0x01;
    header->start[3] = 0xF0;
    header->codec = codec;
    header->kind = 0x02;
    // Low byte first: 480 payload bytes are 0x01E0, stored as E0 01.
    header->length[0] = static_cast<unsigned char>(n & 0xFF);
    header->length[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
    return HeaderSize + n;
}

void CTalkSession::SendAudio(const char *block, int length)
{
    // Read once, so the handle tested is the handle sent even if a stop clears it in between.
    const int handle = m_talkHandle.load();
    if (handle == 0)
        return;
    CNetSdkInterface *sdk = Adapter(m_factory.load());
    if (!m_sendBuffer)
        m_sendBuffer.reset(new unsigned char[SendBufferSize]);
    const int n = BuildBlock(m_codecKind, m_bitsPerSample, block, length, m_sendBuffer.get());
    if (sdk) {
        sdk->SendTalkData(handle, m_sendBuffer.get(), n);
        ++m_sent;
    }
}

void CTalkSession::OnTalkAudio(int talkHandle, const unsigned char *data, int length, unsigned char flag)
{
    // Audio of another talk, or arriving before StartTalk has stored the handle, is not played.
    if (talkHandle == 0 || talkHandle != m_talkHandle.load())
        return;
    if (CDecodeManager::GetInstance()->InputTalkAudio(m_port, m_factory.load(), reinterpret_cast<const char *>(data),
                                                      length, flag))
        ++m_played;
}
