/*
 * Feeds each accepted packet to the stream's decoder, then drains the frames that became complete
 * and hands their pieces to the listener. One frame object is reused throughout, so it is reset
 * after every frame, delivered or skipped. After a discard or a failed frame, nothing is delivered
 * until the next key frame.
 */
#include "rtpstreamreceiver.h"

#include "packet.h"
#include "rtppacket.h"
#include "rtpstreamdec.h"
#include "rtptranslistener.h"
#include "vdframe.h"

CRtpStreamReceiver::CRtpStreamReceiver(RTPTransListener *listener)
    : m_listener(listener), m_decoder(new CRtpStreamDec), m_frame(new CVdFrame)
{
}

CRtpStreamReceiver::~CRtpStreamReceiver()
{
    delete m_decoder;
    delete m_frame;
}

void CRtpStreamReceiver::inputRtpData(int dataType, unsigned char *data, int length)
{
    if (dataType != RtpDataType || !data || length <= 0)
        return;
    CRTPPacket packet(data, length);
    deliverFrames(&packet);
}

int CRtpStreamReceiver::deliverFrames(CRTPPacket *packet)
{
    if (!m_decoder)
        return -1;
    int result = m_decoder->inputData(packet ? packet->getDataLen() : 0, packet, &m_waitForKey);
    if (result != 0)
        return result;
    // One packet can complete several frames, so this runs until the decoder has no more to give.
    while ((result = m_decoder->GetVideoVdFrame(m_frame)) == 0) {
        const int type = m_frame->m_frameType;
        if (m_waitForKey) {
            if (type != CVdFrame::KeyFrame) {
                m_frame->reset();
                continue;
            }
            m_waitForKey = false;
        }
        if (type != CVdFrame::OtherFrame && type != CVdFrame::KeyFrame) {
            m_frame->reset();
            continue;
        }
        while (!m_frame->m_packets.empty()) {
            CPacket *piece = m_frame->m_packets.front();
            if (piece->GetBuffer() && m_listener)
                m_listener->onFrame(type == CVdFrame::KeyFrame ? 1 : 3, piece->GetBuffer(), piece->GetLength());
            m_frame->m_packets.pop_front();
            piece->Release();
        }
        m_frame->reset();
    }
    // A nonzero result below 60 just ends the loop: the waiting state stays and the packet still
    // counts as taken.
    if (result >= 60) {
        // The failed frame is dropped; the pictures after it need a key frame to decode.
        m_frame->reset();
        m_waitForKey = true;
    }
    return 0;
}
