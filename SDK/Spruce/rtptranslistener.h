// Receives the pieces of each reassembled frame, first piece first, on the stream's own thread.
#pragma once

class RTPTransListener
{
public:
    virtual ~RTPTransListener() = default;
    // frameType 1: key frame, 3: other frame. The data is valid during the call only.
    virtual void onFrame(int frameType, unsigned char *data, int length) = 0;
};
