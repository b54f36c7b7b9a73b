/*
 * Stores a recording in an AVI file, fed in one of two ways: WriteFrame takes frames that are
 * already split, while InputData splits raw bytes with a parser and passes the video and audio
 * frames on to the same WriteFrame. A writer goes from New to Opened to Closed, and a closed one
 * cannot be opened again. Open makes just the file; the video and audio streams are created at the
 * first frame that can describe them. Nothing is stored before the first video frame whose subKind
 * is 0, so the file starts with a picture that decodes by itself.
 */
#include "caviconver.h"

#include "alawdecode.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <string>

namespace {

// A function-local static gives the whole process one lock, so constructors running on different
// threads call their providers one after another.
std::mutex &LoadLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring WidePath(const char *path)
{
    return QString::fromUtf8(path).toStdWString();
}

} // namespace

CAVIConver::CAVIConver(FramesplitProvider framesplit) : m_provider(std::move(framesplit))
{
    std::lock_guard<std::mutex> guard(LoadLock());
    if (m_provider) {
        CoInitialize(nullptr);
        m_framesplit = m_provider();
        CoUninitialize();
    }
}

CAVIConver::~CAVIConver()
{
    Close();
}

// The New state is required, so a second Open gets WRITE_NOT_READY, also after Close. A failed
// open leaves the state at New with its handles released, and the same writer may then try again.
int CAVIConver::Open(const char *path, bool withParser)
{
    if (!m_framesplit || !m_framesplit->IsComplete())
        return -2;
    if (!path)
        return WRITE_NOT_READY;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != New)
        return WRITE_NOT_READY;
    m_comInitialised = CoInitialize(nullptr) == 0;
    const QString filePath = QString::fromUtf8(path);
    const int slash = filePath.lastIndexOf('/');
    // A bare name such as "a.avi" gives -1 and "/a.avi" gives 0; neither has a folder that needs
    // making.
    if (slash > 0) {
        const QString folder = filePath.left(slash);
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
    }
    m_video = m_audio = nullptr;
    m_videoCount = m_audioCount = 0;
    std::memset(&m_info, 0, sizeof m_info);
    AVIFileInit();
    const HRESULT_AVI error = AVIFileOpenW(&m_file, WidePath(path).c_str(), AVI_OPEN_CREATE_WRITE, nullptr);
    if (error != AVIERR_OK) {
        m_file = nullptr;
        AVIFileExit();
        if (m_comInitialised)
            CoUninitialize();
        m_comInitialised = false;
        // The mask drops the failure bit and facility of the code: 0x8004406F is returned as
        // 0x406F, a positive number that cannot be mistaken for -2 or -3.
        return int(uint32_t(error) & 0xFFFF);
    }
    if (withParser) {
        m_parser = m_framesplit->create(0, 0);
        if (!m_parser) {
            ReleaseAll();
            return -3;
        }
    }
    m_state = Opened;
    return WRITE_OK;
}

// Copes with a half-open writer, since Open also calls it when the parser cannot be made. Both
// callers already hold m_lock, which is not recursive, so it must not be taken here. The streams
// go before the file they belong to, and the fields are reset so that a later call finds nothing
// to release.
void CAVIConver::ReleaseAll()
{
    if (m_video)
        AVIStreamRelease(m_video);
    if (m_audio)
        AVIStreamRelease(m_audio);
    if (m_file) {
        AVIFileRelease(m_file);
        // Pairs with the AVIFileInit in Open; when the file itself failed to open, Open has made
        // this call already and m_file is null.
        AVIFileExit();
    }
    m_video = m_audio = nullptr;
    m_file = nullptr;
    m_videoCount = m_audioCount = 0;
    if (m_parser)
        m_framesplit->destroy(m_parser);
    m_parser = nullptr;
    if (m_comInitialised)
        CoUninitialize();
    m_comInitialised = false;
}

int CAVIConver::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Each handle is released once: a late frame or a second close finds the writer closed and leaves it.
    if (m_state == Opened)
        ReleaseAll();
    m_state = Closed;
    return WRITE_OK;
}

// Runs under the lock taken by WriteFrame. The stream is made from the size and rate that come
// with the frame, and a frame that cannot supply them is skipped with WRITE_OK, so the next one
// tries again.
int CAVIConver::WriteVideo(int width, int height, int frameRate, const FramesplitFrame &frame)
{
    const bool key = frame.subKind == 0;
    // A frame that depends on earlier pictures is useless at the start of a file, so it is refused
    // until a key frame has come.
    if (!m_started && !key)
        return WRITE_NOT_READY;
    // This also lets WriteAudio through, which refuses sound until the video has begun.
    m_started = true;
    if (!m_video) {
        if (width <= 0 || height <= 0 || frameRate <= 0)
            return WRITE_OK;
        AviStreamInfoW info;
        std::memset(&info, 0, sizeof info);
        info.fccType = AviFourCC("vids");
        info.fccHandler = AviFourCC("h264");
        info.scale = 1;
        // Frames per second are rate divided by scale, here 25 / 1 for a frameRate of 25.
        info.rate = uint32_t(frameRate);
        // Room for one uncompressed 24-bit picture, an ample bound for a compressed frame: 1920 x
        // 1080 x 3 = 6220800 bytes.
        info.suggestedBufferSize = uint32_t(width) * uint32_t(height) * 3;
        info.quality = uint32_t(-1);
        info.frame = AviRect{0, 0, width, height};
        AviBitmapInfoHeader format;
        std::memset(&format, 0, sizeof format);
        format.size = sizeof format;
        format.width = width;
        format.height = height;
        format.planes = 1;
        format.bitCount = 24;
        format.compression = AviFourCC("h264");
        format.sizeImage = uint32_t(width) * uint32_t(height) * 3;
        PAVISTREAM stream = nullptr;
        if (AVIFileCreateStreamW(m_file, &stream, &info) != AVIERR_OK)
            return WRITE_OK;
        if (AVIStreamSetFormat(stream, 0, &format, sizeof format) != AVIERR_OK) {
            AVIStreamRelease(stream);
            return WRITE_OK;
        }
        m_info = info;
        m_video = stream;
    }
    // The position is the frame's number in the stream, so time follows from the count alone: at
    // 25 frames a second, frame 50 plays at second 2.
    AVIStreamWrite(m_video, m_videoCount, 1, frame.data, frame.length, key ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
    ++m_videoCount;
    return WRITE_OK;
}

int CAVIConver::WriteAudio(const FramesplitFrame &frame)
{
    if (!m_started)
        return WRITE_NOT_READY;
    // The audio is A-law; expanded it is 16-bit, whatever width the frame names.
    const int bits = 16;
    // Unlike video, a refused audio stream is not asked for again; the file then goes on without
    // sound.
    if (!m_audio && !m_audioRefused) {
        if (frame.sampleRate <= 0)
            return WRITE_OK;
        AviStreamInfoW info;
        std::memset(&info, 0, sizeof info);
        info.fccType = AviFourCC("auds");
        info.fccHandler = AviFourCC(".pcm");
        info.quality = uint32_t(-1);
        info.scale = bits / 8;
        info.sampleSize = bits / 8;
        // With a scale of 2 bytes, 8000 Hz gives a rate of 16000, and 16000 / 2 is again 8000
        // samples a second. The wave format below must agree with it: 16000 bytes a second in
        // blocks of 2.
        info.rate = uint32_t(frame.sampleRate) * (bits / 8);
        AviWaveFormat format;
        std::memset(&format, 0, sizeof format);
        format.formatTag = 1;
        format.channels = 1;
        format.samplesPerSec = uint32_t(frame.sampleRate);
        format.avgBytesPerSec = uint32_t(frame.sampleRate) * (bits / 8);
        format.blockAlign = bits / 8;
        format.bitsPerSample = bits;
        PAVISTREAM stream = nullptr;
        if (AVIFileCreateStreamW(m_file, &stream, &info) != AVIERR_OK) {
            m_audioRefused = true;
            return WRITE_OK;
        }
        if (AVIStreamSetFormat(stream, 0, &format, sizeof format) != AVIERR_OK) {
            AVIStreamRelease(stream);
            m_audioRefused = true;
            return WRITE_OK;
        }
        m_audio = stream;
    }
    if (!m_audio || frame.length <= 0 || !frame.data)
        return WRITE_OK;
    // An A-law byte expands to one 16-bit sample, so the element count equals the frame length:
    // 160 bytes need 160 elements. The buffer grows but does not shrink, which spares an
    // allocation for frames of the usual size.
    if (m_samples.size() < size_t(frame.length))
        m_samples.resize(size_t(frame.length));
    int bytes = 0;
    DecodeAlaw(frame.data, m_samples.data(), frame.length, &bytes);
    AVIStreamWrite(m_audio, m_audioCount, 1, m_samples.data(), bytes, 0, nullptr, nullptr);
    ++m_audioCount;
    return WRITE_OK;
}

int CAVIConver::WriteFrame(const unsigned char *, int, int width, int height, int frameRate,
                           const FramesplitFrame *frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A frame that arrives after Close is dropped as a success, while one that arrives before Open
    // is reported as not ready.
    if (m_state == Closed)
        return WRITE_OK;
    if (m_state != Opened || !m_file || !frame)
        return WRITE_NOT_READY;
    if (frame->kind == FRAMESPLIT_KIND_VIDEO)
        return WriteVideo(width, height, frameRate, *frame);
    if (frame->kind == FRAMESPLIT_KIND_AUDIO)
        return WriteAudio(*frame);
    return WRITE_OK;
}

// Needs a writer opened with withParser, as m_parser is null otherwise and again after Close. The
// parser's own error code is returned unchanged, with *written left at 0.
int CAVIConver::InputData(const unsigned char *data, int length, int *written)
{
    if (written)
        *written = 0;
    if (!m_parser)
        return WRITE_NOT_READY;
    const int result = m_framesplit->input(m_parser, data, length);
    if (result != 0)
        return result;
    // One block may complete several frames or none, so the parser is asked until it returns null.
    // WriteFrame takes m_lock itself, so the lock must not be held around this loop. Its result is
    // not passed on: frames skipped before the first key frame still count as consumed input.
    while (const FramesplitFrame *frame = m_framesplit->next(m_parser)) {
        if (frame->kind == FRAMESPLIT_KIND_VIDEO || frame->kind == FRAMESPLIT_KIND_AUDIO)
            WriteFrame(nullptr, 0, frame->width, frame->height, frame->frameRate, frame);
    }
    if (written)
        *written = length;
    return WRITE_OK;
}
