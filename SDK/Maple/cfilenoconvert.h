#ifndef CFILENOCONVERT_H
#define CFILENOCONVERT_H

// The raw download writer: the framed stream (each frame behind its frame header, as live delivers it) written
// unchanged and unbuffered, so a full disk shows at the frame that did not fit.

#include "decodeconvert.h"

#include <QFile>

class CFileNoConvert : public CDecodeConvert
{
public:
    enum { FLUSH_EVERY = 40 };

    ~CFileNoConvert() override;
    int Open(const char *path, bool withParser) override;
    int Close() override;
    int WriteFrame(const unsigned char *header, int headerLength, int width, int height, int frameRate,
                   const FramesplitFrame *frame) override;
    int InputData(const unsigned char *data, int length, int *written) override;

private:
    enum State { New, Opened, Closed };
    // Writes all of data: its length, or -1 (with the disk-full flag set when the disk was full).
    qint64 WriteAll(const unsigned char *data, qint64 length, bool *diskFull);
    void CountWrite();

    QFile m_file;
    int m_writes = 0;
    State m_state = New;
};

#endif
