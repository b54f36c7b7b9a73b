// The test pattern of a simulated channel, encoded once to H.264 with libavcodec and then looped.
#ifndef PATTERNENCODER_H
#define PATTERNENCODER_H

#include <QByteArray>
#include <QString>
#include <QVector>

struct EncodedFrame {
    QByteArray data; // one access unit, Annex B; a key frame holds SPS, PPS and the IDR slice
    bool key = false;
};

class CPatternEncoder
{
public:
    // Encodes `frames` frames of a moving pattern whose colours and stripes depend on seed; the first frame and every
    // gop-th one are key frames. Empty with *error set when no H.264 encoder is available.
    static QVector<EncodedFrame> Encode(int width, int height, int fps, int gop, int frames, unsigned seed,
                                        QString *error);
    // One frame of the pattern in I420 (exposed for tests of the pattern itself).
    static void Render(int width, int height, int index, unsigned seed, unsigned char *y, unsigned char *u,
                       unsigned char *v, int strideY, int strideUV);
};

#endif // PATTERNENCODER_H
