#ifndef AVIFIXTURE_H
#define AVIFIXTURE_H

// Test helpers for the download writers: frames of the test pattern as the parser gives them, and what
// libavformat / libavcodec find in a written AVI file.

#include "framesplit.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct FixtureFrame {
    QByteArray data;
    FramesplitFrame record = {};   // points into data once Bind() ran
    void Bind()
    {
        record.data = reinterpret_cast<unsigned char *>(data.data());
        record.length = data.size();
    }
};

// n video frames of the pattern (key every gop-th), each followed by one audio frame of alawBytes A-law bytes at
// sampleRate (none when alawBytes is 0).
QVector<FixtureFrame> PatternFrames(int width, int height, int fps, int gop, int n, int alawBytes, int sampleRate,
                                    unsigned seed, QString *error);

struct AviContents {
    QString error;
    int streams = 0;
    bool videoH264 = false;
    int width = 0, height = 0;
    double frameRate = 0;
    bool audioPcm16Mono = false;
    int sampleRate = 0;
    QVector<bool> videoKeys;     // key flag of each video packet, in order
    int decodedFrames = 0;
    qint64 audioBytes = 0;
};

AviContents ReadAvi(const QString &path);

// libavcodec's own A-law expansion and compression of one value.
int LibavAlawToLinear(unsigned char code);
int LibavLinearToAlaw(int16_t value);

#endif
