// A listener that joins the pieces it is handed back into whole frames.
#pragma once

#include "rtptranslistener.h"

#include <QByteArray>
#include <QList>

class FrameCollector : public RTPTransListener
{
public:
    struct Frame
    {
        int type = 0;       // 1 key frame, 3 other
        QByteArray bytes;   // header and data
        int pieces = 0;
        int deliveredAt = -1;  // the `packetIndex` current when it came
        int headerSize() const { return type == 1 ? 16 : 8; }
        QByteArray data() const { return bytes.mid(headerSize()); }
    };

    void onFrame(int frameType, unsigned char *data, int length) override;

    // Frames still being joined are not listed.
    QList<Frame> frames;
    int packetIndex = 0;
    int badPieces = 0;  // pieces that do not fit the frame format

    QByteArray annexB() const;
    // Whether a frame's data starts with an SPS and then a PPS, each behind a 4-byte start code.
    static bool StartsWithParamSets(const QByteArray &data);

private:
    Frame m_current;
    bool m_joining = false;
};
