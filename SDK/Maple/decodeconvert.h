#ifndef DECODECONVERT_H
#define DECODECONVERT_H

// A download's file writer: the AVI kind or the raw framed-stream kind. PlayStream drives one while a download runs
// and gets it from the writer factory, so the writers themselves stay apart from the stream object.

#include "framesplit.h"

#include <functional>

class CDecodeConvert
{
public:
    enum { WRITE_OK = 0, WRITE_NOT_READY = -1, WRITE_DISK_FULL = -2 };

    virtual ~CDecodeConvert() = default;
    // Creates the file (and, withParser, a parser for InputData); 0 on success.
    virtual int Open(const char *path, bool withParser) = 0;
    virtual int Close() = 0;
    // One parsed frame after its header; 0 written or skipped, -1 not open or not started, -2 disk full.
    virtual int WriteFrame(const unsigned char *header, int headerLength, int width, int height, int frameRate,
                           const FramesplitFrame *frame) = 0;
    // Raw stream data; the result as WriteFrame's, *written = length on success, else 0.
    virtual int InputData(const unsigned char *data, int length, int *written) = 0;
};

// Makes the writer for a path: avi true for the AVI kind. Null when that kind cannot be made here.
typedef std::function<CDecodeConvert *(bool avi)> DecodeConvertFactory;

// The process's writer factory; without one set, no writer can be made and downloads fail to start.
void SetDecodeConvertFactory(DecodeConvertFactory factory);
CDecodeConvert *MakeDecodeConvert(bool avi);

#endif
