#ifndef TALKSESSION_H
#define TALKSESSION_H

#include "deviceinfo.h"

#include <atomic>
#include <memory>

// The header in front of every non-empty audio block sent to a device.
struct TalkAudioHeader
{
    unsigned char start[4]; // 00 00 01 F0
    unsigned char codec;
    unsigned char kind;      // 02
    unsigned char length[2]; // payload bytes, little-endian
};
static_assert(sizeof(TalkAudioHeader) == 8, "the device reads an 8-byte header");

// One two-way voice talk with one logged-in device: the microphone is captured through the play library of the
// device's make, each block is encoded as the device's talk format asks, given an 8-byte audio header and sent
// through the adapter; the device's audio comes back on the adapter's talk callback and plays on a talk-audio port.
//
// Start and stop run on the voice-talk module's thread; SendAudio on the capture thread and OnTalkAudio on the
// adapter's thread read the talk handle and factory code as atomics. The stop closes the capture and the port
// before the adapter's talk, each of which waits for a callback already running, so nothing reaches the session
// once StopTalk has returned.
class CTalkSession
{
public:
    enum { SendBufferSize = 4096, HeaderSize = sizeof(TalkAudioHeader) };

    CTalkSession();
    ~CTalkSession();
    CTalkSession(const CTalkSession &) = delete;
    CTalkSession &operator=(const CTalkSession &) = delete;

    bool StartTalk();
    bool StopTalk();

    void SendAudio(const char *block, int length);
    void OnTalkAudio(int talkHandle, const unsigned char *data, int length, unsigned char flag);
    // The talk-data callback given to the adapter; user is the session.
    static void OnTalkData(int talkHandle, unsigned char *data, int length, unsigned char flag, void *user);

    int CodecKind() const { return m_codecKind; }
    void SetCodecKind(int kind) { m_codecKind = kind; }
    int DeviceId() const { return m_deviceId; }
    void SetDeviceId(int id) { m_deviceId = id; }
    int TalkHandle() const { return m_talkHandle.load(); }
    int TalkAudioPort() const { return m_port; }
    // Device audio blocks handed to the talk-audio port (for tests and diagnostics).
    int PlayedBlocks() const { return m_played.load(); }
    // Blocks handed to the adapter, empty ones included.
    int SentBlocks() const { return m_sent.load(); }

    // The payload of one captured block as sent for a codec kind: fills out (SendBufferSize bytes) and returns
    // the length to send, 0 for the kinds that send empty blocks.
    static int BuildBlock(int codecKind, int bitsPerSample, const char *block, int length, unsigned char *out);

private:
    int m_codecKind = 2;
    int m_deviceId = 0;
    std::atomic<int> m_talkHandle{0};
    int m_port = 100;
    DEVICE_INFO m_device;
    std::atomic<int> m_factory{0};
    std::unique_ptr<unsigned char[]> m_sendBuffer;
    int m_sampleRate = 0;
    int m_bitsPerSample = 0;
    std::atomic<int> m_played{0};
    std::atomic<int> m_sent{0};
};

void AudioCaptureCallback(const char *block, int length, void *user);

#endif
