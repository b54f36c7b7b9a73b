// One live stream's RTP path: each packet goes to the decoder, and every frame it completes goes to the listener,
// piece by piece, on the calling thread.
#pragma once

class CRtpStreamDec;
class CRTPPacket;
class CVdFrame;
class RTPTransListener;

class CRtpStreamReceiver
{
public:
    enum { RtpDataType = 4 };

    explicit CRtpStreamReceiver(RTPTransListener *listener);
    ~CRtpStreamReceiver();
    CRtpStreamReceiver(const CRtpStreamReceiver &) = delete;
    CRtpStreamReceiver &operator=(const CRtpStreamReceiver &) = delete;

    // One whole RTP packet of SDK data type 4; the buffer is not kept, but its marker bit may be set in place.
    void inputRtpData(int dataType, unsigned char *data, int length);
    // -1 without a decoder, else the decoder's answer to the packet; the frames it completes are delivered.
    int deliverFrames(CRTPPacket *packet);

    CRtpStreamDec *decoder() const { return m_decoder; }
    CVdFrame *frameWriter() const { return m_frame; }
    bool waitingForKeyFrame() const { return m_waitForKey; }

private:
    RTPTransListener *m_listener;
    CRtpStreamDec *m_decoder;
    bool m_waitForKey = false;
    CVdFrame *m_frame;
};
