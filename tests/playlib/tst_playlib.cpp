#include "encodedfixture.h"
#include "playapi.h"
#include "../statewait.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const char *const kExports[] = {
    "PlayApi_InitDDraw", "PlayApi_SetStreamOpenMode", "PlayApi_OpenStream", "PlayApi_OpenStreamEx",
    "PlayApi_CloseStream", "PlayApi_OpenFile", "PlayApi_OpenFileEx", "PlayApi_CloseFile", "PlayApi_StartPlay",
    "PlayApi_StopPlay", "PlayApi_InputData", "PlayApi_PlaySound", "PlayApi_StopSoundShare", "PlayApi_StopSound",
    "PlayApi_SetVolume", "PlayApi_GetVolume", "PlayApi_SetColor", "PlayApi_GetColor", "PlayApi_CatchPic",
    "PlayApi_StartDataRecord", "PlayApi_StopDataRecord", "PlayApi_PlayFast", "PlayApi_PlaySlow", "PlayApi_PlayPause",
    "PlayApi_PlayOneByOneForhead", "PlayApi_PlayOneByOneBack", "PlayApi_SetPlayPos", "PlayApi_GetPlayPos",
    "PlayApi_GetBufferValue", "PlayApi_GetSourceBufferRemain", "PlayApi_ResetSourceBuffer", "PlayApi_ResetBuffer",
    "PlayApi_RefreshPlay", "PlayApi_QueryInfo", "PlayApi_SetParam", "PlayApi_SetFileEndCallBack",
    "PlayApi_SetFileRefCallBack", "PlayApi_SetDisplayCallBack", "PlayApi_SetDisplayBuf",
    "PlayApi_SetNeedDecodePasswordCallbackFun", "PlayApi_OpenAudioRecord", "PlayApi_CloseAudioRecord"};

// What a port delivered, as seen by the callbacks.
struct Collector {
    std::atomic<int> frames{0};
    std::atomic<int> wrongSize{0};
    std::atomic<int> onFeeder{0};
    std::atomic<int> fileEnds{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> luma{-1};  // mean luma of the last picture's top-left 4x4 block
    std::thread::id feeder = std::this_thread::get_id();
    int closeOnEnd = -1;  // a port to close from inside the file-end callback
};

void OnFrame(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *c = static_cast<Collector *>(user);
    if (!frame || size != width * height * 3 / 2)
        ++c->wrongSize;
    if (std::this_thread::get_id() == c->feeder)
        ++c->onFeeder;
    c->width = width;
    c->height = height;
    if (frame && width >= 4 && height >= 4) {
        int sum = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                sum += uint8_t(frame[y * width + x]);
        c->luma = sum / 16;
    }
    ++c->frames;
}

void OnFileEnd(int, void *user)
{
    auto *c = static_cast<Collector *>(user);
    if (c->closeOnEnd >= 0)
        PlayApi_CloseFile(c->closeOnEnd);
    ++c->fileEnds;
}

// Feeds a stream in blocks of random size, waiting while the port's queue is full.
bool Feed(int port, const QByteArray &data, quint32 seed)
{
    QRandomGenerator rng(seed);
    int at = 0;
    while (at < data.size()) {
        const int n = qMin(data.size() - at, int(rng.bounded(1, 6000)));
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, data.constData() + at, n, 0)) {
            if (waited.elapsed() > 30000)
                return false;
            QThread::msleep(2);
        }
        at += n;
    }
    return true;
}

bool WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestPlayLib : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_ERROR); }
    void exportsOnlyPlayApi();
    void decodesStreamInRandomBlocks_data();
    void decodesStreamInRandomBlocks();
    void findsTheFirstParameterSetAfterOtherData_data();
    void findsTheFirstParameterSetAfterOtherData();
    void playsRecordedFileToEnd();
    void stopsCleanlyWhileFedAndDelivering();
    void everyStopWaitsForTheRunningCallback_data();
    void everyStopWaitsForTheRunningCallback();
    void callbackRestartsAndStopsItsPort();
    void fullQueueRefusesData();
    void keepsVolumeAndColour();
    void audioCaptureDeliversBlocksUntilClosed();
    void audioCaptureRestartedFromItsCallbackRunsOnce();
    void audioCaptureCloseWaitsForTheRunningCallback();
    void processEndsNormallyWithCaptureOpen();
    void fullRangeStreamComesOutVideoRange();
    void resetWaitsForTheNextKeyPicture_data();
    void resetWaitsForTheNextKeyPicture();
    void codecSwitchRestartsDetection();
    void startRacingCloseLeavesNoWorker();
    void damagedBlockDoesNotStopTheStream();
    void recordingOfPlayingFilePlaysAgain();
};

void TestPlayLib::exportsOnlyPlayApi()
{
    void *lib = dlopen(PLAYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    for (const char *name : kExports)
        QVERIFY2(dlsym(lib, name), name);
    dlclose(lib);

    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", PLAYAPI_LIBRARY});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QSet<QString> defined;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            defined.insert(QString::fromLatin1(parts[2]));
    }
    QSet<QString> expected;
    for (const char *name : kExports)
        expected.insert(QString::fromLatin1(name));
    QCOMPARE(defined, expected);
}

void TestPlayLib::decodesStreamInRandomBlocks_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("hevc");
    QTest::newRow("h264") << "libx264" << false;
    QTest::newRow("h265") << "libx265" << true;
}

// A stream fed in random blocks comes out picture by picture, whole, on the port's own thread; the raw recording
// and the snapshots of the last picture are written; nothing is delivered after the port is closed.
void TestPlayLib::decodesStreamInRandomBlocks()
{
    QFETCH(QString, encoder);
    QFETCH(bool, hevc);
    const int w = 176, h = 144, frames = 30;
    const QByteArray stream = fixture::EncodeStream(encoder.toLatin1().constData(), w, h, frames);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const int port = 5;
    Collector c;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &c));
    struct CloseAtEnd {
        int port;
        ~CloseAtEnd() { PlayApi_CloseStream(port); }  // also when a check fails, before `c` goes
    } closeAtEnd{port};
    QVERIFY(!PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &c));  // already open
    QVERIFY(!PlayApi_CatchPic(port, qPrintable(dir.filePath("none.jpg")), PLAYAPI_PIC_JPEG));  // nothing decoded yet
    const QString recording = dir.filePath("rec.264");
    QVERIFY(PlayApi_StartDataRecord(port, qPrintable(recording), 0));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    // Sound beside the video is taken but neither decoded as video nor recorded.
    const QByteArray audio = stream.left(2000);
    QVERIFY(PlayApi_InputData(port, audio.constData(), audio.size(), PLAYAPI_DATA_AUDIO));
    QVERIFY(Feed(port, stream, hevc ? 7 : 3));
    QVERIFY(Feed(port, fixture::AccessUnitDelimiter(hevc), 1));
    WAIT_COMPARE(c.frames.load(), frames);
    QVERIFY(PlayApi_StopDataRecord(port));
    QCOMPARE(c.wrongSize.load(), 0);
    QCOMPARE(c.onFeeder.load(), 0);
    QCOMPARE(c.width.load(), w);
    QCOMPARE(c.height.load(), h);
    QCOMPARE(ReadAll(recording), stream + fixture::AccessUnitDelimiter(hevc));

    const QString jpg = dir.filePath("snap.jpg");
    const QString bmp = dir.filePath("snap.bmp");
    QVERIFY(PlayApi_CatchPic(port, qPrintable(jpg), PLAYAPI_PIC_JPEG));
    QVERIFY(PlayApi_CatchPic(port, qPrintable(bmp), PLAYAPI_PIC_BMP));
    QVERIFY(ReadAll(jpg).startsWith("\xFF\xD8\xFF"));
    const QByteArray bmpData = ReadAll(bmp);
    QVERIFY(bmpData.startsWith("BM"));
    QCOMPARE(bmpData.size(), 54 + ((w * 3 + 3) & ~3) * h);
    // Both snapshots show the same picture: the JPEG's full-range colours match the bitmap's, dark and light parts
    // included.
    const QImage jpgImage(jpg);
    const QImage bmpImage(bmp);
    QCOMPARE(jpgImage.size(), QSize(w, h));
    QCOMPARE(bmpImage.size(), QSize(w, h));
    qint64 difference = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = jpgImage.pixel(x, y);
            const QRgb b = bmpImage.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
        }
    const double meanDifference = double(difference) / (3.0 * w * h);
    QVERIFY2(meanDifference < 3.0, qPrintable(QString::number(meanDifference)));

    QVERIFY(PlayApi_StopPlay(port));
    // Data given after the stop is taken but never delivered.
    QVERIFY(Feed(port, stream.left(4000), 5));
    QVERIFY(PlayApi_CloseStream(port));
    QVERIFY(!PlayApi_CloseStream(port));
    QVERIFY(!PlayApi_InputData(port, stream.constData(), 100, 0));
    QTest::qWait(200);
    QCOMPARE(c.frames.load(), frames);
}

void TestPlayLib::findsTheFirstParameterSetAfterOtherData_data()
{
    decodesStreamInRandomBlocks_data();
}

// A stream joined after data that cannot be decoded, given in blocks of a few bytes so that start codes are cut at
// every place, still starts at its first parameter set and gives every picture.
void TestPlayLib::findsTheFirstParameterSetAfterOtherData()
{
    QFETCH(QString, encoder);
    QFETCH(bool, hevc);
    const int frames = 12;
    const QByteArray stream = fixture::EncodeStream(encoder.toLatin1().constData(), 96, 64, frames);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const QByteArray data = QByteArray(40000, '\xAB') + QByteArray(2, '\0') + stream +
                            fixture::AccessUnitDelimiter(hevc);
    const int port = 31;
    Collector c;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &c));
    struct CloseAtEnd {
        int port;
        ~CloseAtEnd() { PlayApi_CloseStream(port); }  // also when a check fails, before `c` goes
    } closeAtEnd{port};
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QRandomGenerator rng(hevc ? 17 : 13);
    for (int at = 0; at < data.size();) {
        const int n = qMin(data.size() - at, int(rng.bounded(1, 10)));
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, data.constData() + at, n, 0)) {
            QVERIFY(waited.elapsed() < 30000);
            QThread::msleep(2);
        }
        at += n;
    }
    WAIT_COMPARE(c.frames.load(), frames);
    QCOMPARE(c.wrongSize.load(), 0);
    QCOMPARE(c.width.load(), 96);
}

// A raw recording plays back through the file path at a raised speed, reports its position and its end once, and
// may be closed from its own file-end callback.
void TestPlayLib::playsRecordedFileToEnd()
{
    const int w = 160, h = 120, frames = 40;
    const QByteArray stream = fixture::EncodeStream("libx264", w, h, frames);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    QTemporaryDir dir;
    const QString path = dir.filePath("file.264");
    QVERIFY(WriteAll(path, stream));
    const int port = 70;
    QVERIFY(!PlayApi_OpenFileEx(port, qPrintable(dir.filePath("missing.264")), nullptr, OnFrame, nullptr));

    Collector c;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &c));
    QVERIFY(!PlayApi_InputData(port, stream.constData(), 10, 0));  // a file port takes no stream data
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnFileEnd, &c));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(PlayApi_PlayOneByOneForhead(port));
    WAIT_COMPARE(c.frames.load(), 1);
    QTest::qWait(150);
    QCOMPARE(c.frames.load(), 1);  // paused after the single step
    QVERIFY(PlayApi_PlayOneByOneForhead(port));
    QVERIFY(PlayApi_PlayOneByOneForhead(port));
    WAIT_COMPARE(c.frames.load(), 3);
    const int thirdLuma = c.luma;
    QVERIFY(PlayApi_PlayOneByOneBack(port));  // shows the second picture again: one more delivery
    WAIT_COMPARE(c.frames.load(), 4);
    // The pattern brightens by 7 a picture: the second is darker than the third.
    QVERIFY2(c.luma <= thirdLuma - 4 && c.luma >= thirdLuma - 10,
             qPrintable(QStringLiteral("%1 after %2").arg(c.luma).arg(thirdLuma)));
    QTest::qWait(150);
    QCOMPARE(c.frames.load(), 4);
    QVERIFY(PlayApi_SetPlayPos(port, 0.0f));  // back to the start for the full run below
    c.frames = 0;

    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 0));
    WAIT_COMPARE(c.fileEnds.load(), 1);
    QCOMPARE(c.frames.load(), frames);
    QCOMPARE(c.wrongSize.load(), 0);
    QCOMPARE(c.onFeeder.load(), 0);
    QCOMPARE(PlayApi_GetPlayPos(port), 1.0f);

    // Back to the start: the whole file plays again, and this time its end closes the port from the callback.
    c.closeOnEnd = port;
    QVERIFY(PlayApi_SetPlayPos(port, 0.0f));
    WAIT_COMPARE(c.fileEnds.load(), 2);
    QVERIFY(c.frames.load() >= frames + frames / 2);
    QVERIFY(!PlayApi_CloseFile(port));  // already closed by the callback
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &c));  // the port is free again
    QVERIFY(PlayApi_CloseFile(port));
}

namespace {
struct StopProbe {
    int port = 0;
    std::atomic<bool> stopped{false};
    std::atomic<int> frames{0};
    std::atomic<int> lateCallbacks{0};
};

void OnFrameSlowly(int port, const char *, int, int, int, int, int, void *user)
{
    auto *p = static_cast<StopProbe *>(user);
    if (p->stopped)
        ++p->lateCallbacks;
    PlayApi_GetSourceBufferRemain(port);  // calling back in must not deadlock
    QThread::msleep(3);
    ++p->frames;
}
}  // namespace

// Stopping a port that is being fed on one thread and is delivering on its own returns only when the delivery has
// ended; no callback starts afterwards, and closing joins cleanly.
void TestPlayLib::stopsCleanlyWhileFedAndDelivering()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 128, 96, 20);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    StopProbe probe;
    probe.port = 21;
    QVERIFY(PlayApi_OpenStreamEx(probe.port, 200000, PLAYAPI_STREAM_LIVE, OnFrameSlowly, 1, &probe));
    QVERIFY(PlayApi_StartPlay(probe.port, nullptr));
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            for (int at = 0; feeding && at < stream.size(); at += 1500)
                while (feeding && !PlayApi_InputData(probe.port, stream.constData() + at,
                                                     qMin(1500, stream.size() - at), 0))
                    QThread::msleep(1);
        }
    });
    WAIT_VERIFY(probe.frames.load() >= 10);
    QVERIFY(PlayApi_StopPlay(probe.port));
    probe.stopped = true;
    QTest::qWait(300);
    feeding = false;
    feeder.join();
    QVERIFY(PlayApi_CloseStream(probe.port));
    QCOMPARE(probe.lateCallbacks.load(), 0);
}

namespace {
// A decode callback that stays inside until the test lets it go; it may first stop its own port.
struct HeldCallback {
    int port = 0;
    bool stopInside = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<int> calls{0};
};

void OnFrameHeld(int port, const char *, int, int, int, int, int, void *user)
{
    auto *h = static_cast<HeldCallback *>(user);
    if (h->calls++ == 0 && h->stopInside)
        PlayApi_StopPlay(port);
    std::unique_lock<std::mutex> lk(h->mutex);
    h->entered = true;
    h->changed.notify_all();
    h->changed.wait(lk, [h] { return h->release; });
}
}  // namespace

void TestPlayLib::everyStopWaitsForTheRunningCallback_data()
{
    QTest::addColumn<bool>("stopInside");  // the callback stops its own port before it waits
    QTest::addColumn<QStringList>("calls");  // made at once on threads of their own while the callback waits
    QTest::newRow("two stops at once") << false << QStringList({"stop", "stop"});
    QTest::newRow("stopped from the callback, closed elsewhere") << true << QStringList({"close"});
}

// However many threads stop or close a port, none of them returns while a callback of the port still runs (the
// caller frees what the callback uses once they return), except the callback's own call.
void TestPlayLib::everyStopWaitsForTheRunningCallback()
{
    QFETCH(bool, stopInside);
    QFETCH(QStringList, calls);
    const QByteArray stream = fixture::EncodeStream("libx264", 128, 96, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    HeldCallback held;
    held.port = 23;
    held.stopInside = stopInside;
    QVERIFY(PlayApi_OpenStreamEx(held.port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameHeld, 1, &held));
    QVERIFY(PlayApi_StartPlay(held.port, nullptr));
    QVERIFY(Feed(held.port, stream + fixture::AccessUnitDelimiter(false), 11));
    {
        std::unique_lock<std::mutex> lk(held.mutex);
        QVERIFY(held.changed.wait_for(lk, std::chrono::seconds(60), [&] { return held.entered; }));
    }

    std::atomic<int> returned{0};
    std::vector<std::thread> callers;
    for (const QString &call : calls)
        callers.emplace_back([&, close = call == "close"] {
            if (close)
                PlayApi_CloseStream(held.port);
            else
                PlayApi_StopPlay(held.port);
            ++returned;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // time enough for every caller to reach the port
    const int returnedEarly = returned;
    {
        std::lock_guard<std::mutex> lk(held.mutex);
        held.release = true;
    }
    held.changed.notify_all();
    for (std::thread &t : callers)
        t.join();
    PlayApi_CloseStream(held.port);
    QCOMPARE(returnedEarly, 0);
    QCOMPARE(returned.load(), calls.size());
    QCOMPARE(held.calls.load(), 1);
}

namespace {
struct Restart {
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
};

// The first picture stops the port, starts it again and stops it once more, all from inside the callback.
void OnFrameRestart(int port, const char *, int, int, int, int, int, void *user)
{
    auto *r = static_cast<Restart *>(user);
    if (r->calls++ != 0)
        return;
    PlayApi_StopPlay(port);
    PlayApi_StartPlay(port, nullptr);
    PlayApi_StopPlay(port);
    r->done = true;
}
}  // namespace

// A callback may stop and start its own port as often as it likes: the new worker holds nothing the callback's
// thread waits for, so nothing hangs, and once stopped the port delivers nothing more.
void TestPlayLib::callbackRestartsAndStopsItsPort()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 128, 96, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    Restart r;
    const int port = 24;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameRestart, 1, &r));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, stream + fixture::AccessUnitDelimiter(false), 19));
    WAIT_VERIFY(r.done.load());
    QVERIFY(PlayApi_CloseStream(port));
    QCOMPARE(r.calls.load(), 1);
}

// A port that is not playing keeps at most its buffer; beyond that a block is refused, not lost silently.
void TestPlayLib::fullQueueRefusesData()
{
    const int port = 9;
    Collector c;
    QVERIFY(PlayApi_OpenStreamEx(port, 100000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &c));
    const QByteArray block(30000, '\0');
    int taken = 0;
    while (taken < 100 && PlayApi_InputData(port, block.constData(), block.size(), 0))
        ++taken;
    QVERIFY(taken >= 2 && taken < 100);
    QVERIFY(PlayApi_GetSourceBufferRemain(port) <= 100000);
    QVERIFY(PlayApi_ResetBuffer(port, PLAYAPI_BUF_DECODED));
    QCOMPARE(PlayApi_GetSourceBufferRemain(port), 0);
    QVERIFY(PlayApi_InputData(port, block.constData(), block.size(), 0));
    QVERIFY(PlayApi_CloseStream(port));
    QVERIFY(!PlayApi_InputData(-1, block.constData(), 10, 0));
    QVERIFY(!PlayApi_InputData(PLAYAPI_MAX_PORTS, block.constData(), 10, 0));
}

void TestPlayLib::keepsVolumeAndColour()
{
    const int port = 12;
    QVERIFY(!PlayApi_SetVolume(port, 100));  // not open
    QVERIFY(PlayApi_OpenStreamEx(port, 0, PLAYAPI_STREAM_FILE, OnFrame, 1, nullptr));
    QVERIFY(PlayApi_SetVolume(port, 6553 * 3));
    QCOMPARE(PlayApi_GetVolume(port), 6553 * 3);
    QVERIFY(PlayApi_SetColor(port, 0, 10, 20, 30, 40));
    int b = 0, ct = 0, s = 0, hu = 0;
    QVERIFY(PlayApi_GetColor(port, 0, &b, &ct, &s, &hu));
    QCOMPARE(QList<int>({b, ct, s, hu}), QList<int>({10, 20, 30, 40}));
    QVERIFY(PlayApi_PlaySound(port));
    QVERIFY(PlayApi_StopSound());
    int t[6];
    int len = 0;
    QVERIFY(!PlayApi_QueryInfo(port, PLAYAPI_INFO_OSD_TIME, reinterpret_cast<char *>(t), sizeof t, &len));
    QVERIFY(PlayApi_CloseStream(port));
}

namespace {
struct Capture {
    std::atomic<int> blocks{0};
    std::atomic<int> wrongSize{0};
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
};

void OnCapture(const char *block, int length, void *user)
{
    auto *c = static_cast<Capture *>(user);
    if (c->closed)
        ++c->late;
    if (!block || length != 320)
        ++c->wrongSize;
    ++c->blocks;
}
}  // namespace

// The talk path's capture hands over blocks of the asked size at the format's pace, one capture at a time, and
// stops before the close returns.
void TestPlayLib::audioCaptureDeliversBlocksUntilClosed()
{
    Capture c;
    QVERIFY(!PlayApi_CloseAudioRecord());  // nothing open
    QVERIFY(PlayApi_OpenAudioRecord(OnCapture, 16, 8000, 320, 0, &c));  // 20 ms blocks
    QVERIFY(!PlayApi_OpenAudioRecord(OnCapture, 16, 8000, 320, 0, &c));
    WAIT_VERIFY(c.blocks.load() >= 5);
    QVERIFY(PlayApi_CloseAudioRecord());
    c.closed = true;
    QTest::qWait(100);
    QCOMPARE(c.late.load(), 0);
    QCOMPARE(c.wrongSize.load(), 0);
    QVERIFY(PlayApi_OpenAudioRecord(OnCapture, 16, 8000, 320, 0, &c));  // free again
    QVERIFY(PlayApi_CloseAudioRecord());
}

namespace {
// A capture whose first block closes it and opens a new one for `next`.
struct Restarter {
    std::atomic<int> blocks{0};
    Capture *next = nullptr;
};

void OnCaptureRestart(const char *, int, void *user)
{
    auto *r = static_cast<Restarter *>(user);
    if (r->blocks++ == 0) {
        PlayApi_CloseAudioRecord();
        PlayApi_OpenAudioRecord(OnCapture, 16, 8000, 320, 0, r->next);
    }
}

// A capture callback that stays inside until the test lets it go.
struct HeldCapture {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<int> calls{0};
};

void OnCaptureHeld(const char *, int, void *user)
{
    auto *h = static_cast<HeldCapture *>(user);
    ++h->calls;
    std::unique_lock<std::mutex> lk(h->mutex);
    h->entered = true;
    h->changed.notify_all();
    h->changed.wait(lk, [h] { return h->release; });
}
}  // namespace

// A talk capture closed and opened again from its own callback hands blocks to the new callback only.
void TestPlayLib::audioCaptureRestartedFromItsCallbackRunsOnce()
{
    Capture next;
    Restarter first;
    first.next = &next;
    QVERIFY(PlayApi_OpenAudioRecord(OnCaptureRestart, 16, 8000, 320, 0, &first));
    WAIT_VERIFY(next.blocks.load() >= 5);
    QVERIFY(PlayApi_CloseAudioRecord());
    next.closed = true;
    QTest::qWait(100);
    QCOMPARE(first.blocks.load(), 1);
    QCOMPARE(next.late.load(), 0);
}

// Two closes at once: neither returns while the capture callback still runs.
void TestPlayLib::audioCaptureCloseWaitsForTheRunningCallback()
{
    HeldCapture held;
    QVERIFY(PlayApi_OpenAudioRecord(OnCaptureHeld, 16, 8000, 320, 0, &held));
    {
        std::unique_lock<std::mutex> lk(held.mutex);
        QVERIFY(held.changed.wait_for(lk, std::chrono::seconds(20), [&] { return held.entered; }));
    }
    std::atomic<int> returned{0};
    std::thread a([&] {
        PlayApi_CloseAudioRecord();
        ++returned;
    });
    std::thread b([&] {
        PlayApi_CloseAudioRecord();
        ++returned;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int returnedEarly = returned;
    {
        std::lock_guard<std::mutex> lk(held.mutex);
        held.release = true;
    }
    held.changed.notify_all();
    a.join();
    b.join();
    QCOMPARE(returnedEarly, 0);
    QCOMPARE(held.calls.load(), 1);
}

// A program that ends while its talk capture is still open ends normally, not by an abort in the play library.
void TestPlayLib::processEndsNormallyWithCaptureOpen()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(CAPTURING_AT_EXIT, QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

namespace {

// The last picture a port delivered, and the decoding errors it reported.
struct Keeper {
    std::mutex mutex;
    QByteArray last;
    int width = 0;
    std::atomic<int> frames{0};
    std::atomic<int> errors{0};
};

void OnFrameKeep(int, const char *frame, int size, int width, int, int, int, void *user)
{
    auto *k = static_cast<Keeper *>(user);
    {
        std::lock_guard<std::mutex> lk(k->mutex);
        k->last = QByteArray(frame, size);
        k->width = width;
    }
    ++k->frames;
}

void OnDecodeError(int, int, void *user)
{
    ++static_cast<Keeper *>(user)->errors;
}

// Offsets of the start codes of the pictures (slices) of an Annex-B stream, and whether each is a key picture.
QList<QPair<int, bool>> Pictures(const QByteArray &s, bool hevc)
{
    QList<QPair<int, bool>> out;
    int pendingStart = -1;  // parameter sets before a key picture belong to it
    for (int i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        const int start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
        const uint8_t b = uint8_t(s[i + 3]);
        const int type = hevc ? (b >> 1) & 0x3F : b & 0x1F;
        const bool parameterSet = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
        const bool slice = hevc ? type <= 21 : (type == 1 || type == 5);
        if (parameterSet && pendingStart < 0)
            pendingStart = start;
        if (slice) {
            const bool key = hevc ? (type >= 16 && type <= 21) : type == 5;
            out << qMakePair(pendingStart >= 0 ? pendingStart : start, key);
            pendingStart = -1;
        }
    }
    return out;
}

// Threads working for the port: the library names them "playport N" (parked ones "playlib idle").
int WorkersOf(int port)
{
    int n = 0;
    const QString name = QStringLiteral("playport %1").arg(port);
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++n;
    }
    return n;
}

}  // namespace

// A stream flagged full range comes out in video range, as every consumer reads it: the ramp keeps its steps
// instead of crushing its ends to black and white.
void TestPlayLib::fullRangeStreamComesOutVideoRange()
{
    const int w = 704, h = 64;
    const QByteArray stream = fixture::EncodeStream("libx264", w, h, 3, fixture::Pattern::GreyRamp, true);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const int port = 31;
    Keeper k;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameKeep, 1, &k));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, stream + fixture::AccessUnitDelimiter(false), 3));
    WAIT_COMPARE(k.frames.load(), 3);
    QVERIFY(PlayApi_CloseStream(port));
    const auto *row = reinterpret_cast<const uint8_t *>(k.last.constData()) + (h / 2) * w;
    int black = 0, white = 0;
    for (int x = 0; x < w; ++x) {
        black += row[x] <= 16;
        white += row[x] >= 235;
    }
    QVERIFY2(black <= 6 && white <= 6, qPrintable(QStringLiteral("%1 black, %2 white").arg(black).arg(white)));
    QVERIFY(row[0] <= 20 && row[w - 1] >= 231);
    QVERIFY(row[w / 4] < row[w / 2] && row[w / 2] < row[3 * w / 4]);
}

void TestPlayLib::resetWaitsForTheNextKeyPicture_data()
{
    decodesStreamInRandomBlocks_data();
}

// After a reset the data resumes mid-group: nothing is shown until the next key picture, as on a new port.
void TestPlayLib::resetWaitsForTheNextKeyPicture()
{
    QFETCH(QString, encoder);
    QFETCH(bool, hevc);
    const QByteArray stream = fixture::EncodeStream(encoder.toLatin1().constData(), 176, 144, 30,
                                                    fixture::Pattern::Moving, false, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const auto pictures = Pictures(stream, hevc);
    QCOMPARE(pictures.size(), 30);
    QVERIFY(pictures[20].second && !pictures[15].second);
    const int port = 32;
    Keeper k;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameKeep, 1, &k));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, stream.left(pictures[12].first), 4));
    WAIT_VERIFY(k.frames.load() >= 11);
    QVERIFY(PlayApi_ResetBuffer(port, PLAYAPI_BUF_DECODED));
    QTest::qWait(50);
    const int before = k.frames;
    QVERIFY(Feed(port, stream.mid(pictures[15].first) + fixture::AccessUnitDelimiter(hevc), 5));
    WAIT_COMPARE(k.frames.load() - before, 10);
    QVERIFY(PlayApi_CloseStream(port));
    QCOMPARE(k.frames.load() - before, 10);  // pictures 20 to 29 only
}

// A device whose encoding changes from H.264 to H.265 goes on showing pictures, without an error per block.
void TestPlayLib::codecSwitchRestartsDetection()
{
    const QByteArray first = fixture::EncodeStream("libx264", 176, 144, 10);
    const QByteArray second = fixture::EncodeStream("libx265", 176, 144, 10);
    if (first.isEmpty() || second.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const int port = 33;
    Keeper k;
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnDecodeError, &k));
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameKeep, 1, &k));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, first, 6));
    QVERIFY(Feed(port, second + fixture::AccessUnitDelimiter(true), 7));
    WAIT_COMPARE(k.frames.load(), 20);
    QVERIFY(PlayApi_CloseStream(port));
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);
    QVERIFY2(k.errors.load() <= 1, qPrintable(QString::number(k.errors.load())));
}

// Garbage in the middle of a picture is reported as damaged data and the stream goes on.
void TestPlayLib::damagedBlockDoesNotStopTheStream()
{
    QByteArray stream = fixture::EncodeStream("libx264", 176, 144, 30, fixture::Pattern::Moving, false, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const auto pictures = Pictures(stream, false);
    QCOMPARE(pictures.size(), 30);
    const int from = pictures[12].first + 8;
    const int length = (pictures[13].first - from) / 2;
    QRandomGenerator rng(9);
    for (int i = 0; i < length; ++i)
        stream[from + i] = char(rng.bounded(1, 256));
    const int port = 35;
    Keeper k;
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnDecodeError, &k));
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrameKeep, 1, &k));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, stream + fixture::AccessUnitDelimiter(false), 8));
    WAIT_VERIFY(k.frames.load() >= 28);
    QVERIFY(PlayApi_CloseStream(port));
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);
}

// A start that races the port's close never leaves a worker behind on the closed port.
void TestPlayLib::startRacingCloseLeavesNoWorker()
{
    const int port = 34;
    std::atomic<bool> stop{false};
    std::vector<std::thread> starters;
    for (int i = 0; i < 3; ++i)
        starters.emplace_back([&] {
            while (!stop)
                PlayApi_StartPlay(port, nullptr);
        });
    for (int round = 0; round < 3000; ++round) {
        QVERIFY(PlayApi_OpenStreamEx(port, 100000, PLAYAPI_STREAM_LIVE, OnFrame, 1, nullptr));
        QVERIFY(PlayApi_CloseStream(port));
    }
    stop = true;
    for (auto &t : starters)
        t.join();
    WAIT_COMPARE(WorkersOf(port), 0);
}

// A port playing a local file records what it plays, as a raw stream that plays again.
void TestPlayLib::recordingOfPlayingFilePlaysAgain()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 160, 120, 40);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    QTemporaryDir dir;
    const QString path = dir.filePath("file.264");
    QVERIFY(WriteAll(path, stream));
    const int port = 71;
    Collector c;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &c));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnFileEnd, &c));
    const QString recording = dir.filePath("again.264");
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(PlayApi_PlayOneByOneForhead(port));
    WAIT_COMPARE(c.frames.load(), 1);
    QVERIFY(PlayApi_StartDataRecord(port, qPrintable(recording), 0));  // from mid-file
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 0));
    WAIT_COMPARE(c.fileEnds.load(), 1);
    QVERIFY(PlayApi_StopDataRecord(port));
    QVERIFY(PlayApi_CloseFile(port));

    Collector again;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(recording), nullptr, OnFrame, &again));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnFileEnd, &again));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    WAIT_COMPARE(again.fileEnds.load(), 1);
    QVERIFY(PlayApi_CloseFile(port));
    // From the first key picture after the recording began (picture 10) to the end.
    QCOMPARE(again.frames.load(), 30);
    QCOMPARE(again.wrongSize.load(), 0);
}

QTEST_GUILESS_MAIN(TestPlayLib)
#include "tst_playlib.moc"
