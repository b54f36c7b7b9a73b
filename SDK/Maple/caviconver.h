#ifndef CAVICONVER_H
#define CAVICONVER_H

// The AVI download writer: H.264 video copied frame by frame from the first key frame on, A-law audio expanded to
// 16-bit PCM, through the AVI file functions.

#include "avifile.h"
#include "decodeconvert.h"
#include "framesplitapi.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CAVIConver : public CDecodeConvert
{
public:
    typedef std::function<const FramesplitApi *()> FramesplitProvider;

    // The parser library is looked for now when it is not loaded yet (a failed look is repeated by the next writer).
    explicit CAVIConver(FramesplitProvider framesplit);
    ~CAVIConver() override;
    CAVIConver(const CAVIConver &) = delete;
    CAVIConver &operator=(const CAVIConver &) = delete;

    // -2 without the parser library, the file error's low 16 bits, -3 without a parser; 0 opened.
    int Open(const char *path, bool withParser) override;
    int Close() override;
    int WriteFrame(const unsigned char *header, int headerLength, int width, int height, int frameRate,
                   const FramesplitFrame *frame) override;
    int InputData(const unsigned char *data, int length, int *written) override;

private:
    enum State { New, Opened, Closed };
    int WriteVideo(int width, int height, int frameRate, const FramesplitFrame &frame);
    int WriteAudio(const FramesplitFrame &frame);
    void ReleaseAll();

    FramesplitProvider m_provider;
    const FramesplitApi *m_framesplit = nullptr;
    std::mutex m_lock;
    bool m_comInitialised = false;
    State m_state = New;
    PAVIFILE m_file = nullptr;
    PAVISTREAM m_video = nullptr;
    PAVISTREAM m_audio = nullptr;
    bool m_audioRefused = false;
    int32_t m_videoCount = 0;
    int32_t m_audioCount = 0;
    bool m_started = false;
    AviStreamInfoW m_info = {};
    void *m_parser = nullptr;
    // This writer's own expanded audio, sized to the frame: writers on other threads never share it.
    std::vector<int16_t> m_samples;
};

#endif
