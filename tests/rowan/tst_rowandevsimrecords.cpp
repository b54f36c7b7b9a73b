/*
 * Checks that data held by a simulated device survives the plug-in's translation in both
 * directions, and that recordings can be found, played and downloaded. Configuration tests read a
 * block through the plug-in, change it, write it back and then ask the simulator what the device
 * now holds. Recording tests start from rows that Search returns and hand a row back to the
 * plug-in to open the file. Config builds the devices and recordings, and its times, offsets and
 * counts reappear in the expected values, so the two must change together.
 */
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "../statewait.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>

// The Rowan plug-in against simulated devices: configuration blocks the
// device holds, record search paging, playback and download.
using SdkTestKit::BindExport;

class TestRowanDevsimRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void channelNamesBothWays();
    void ipChannelsBothWays();
    void channelEntriesByFirmware();
    void searchPagesThroughCatalogue();
    void playbackByFileAndTime_data();
    void playbackByFileAndTime();
    void downloadWritesDecodableFile();

private:
    // Every device in Config has the password 1234, so only the name is needed.
    int Login(const QString &device);
    // Asks the simulator, not the plug-in, for a stored block, so a mistake made alike in the
    // plug-in's reading and writing cannot hide itself. Returns an empty array when the device
    // gives no OK answer.
    QByteArray DeviceBlock(const QString &device, const QString &key, int channel);
    // Turns the callback-driven record query into a blocking call. The rows are returned, and
    // count receives the number the callback reported.
    QList<RecordRow> Search(int login, int channel, qint64 start, qint64 end, int limit, int *count);

    CDevsimFixture m_sim;
    void *m_lib = nullptr;
    PFN_Kovo_LoginDevice m_login = nullptr;
    PFN_Kovo_GetDevConfig m_get = nullptr;
    PFN_Kovo_SetDevConfig m_set = nullptr;
    PFN_Kovo_QueryRecrodFile m_query = nullptr;
    PFN_Kovo_PlaybackByRecordFile m_playFile = nullptr;
    PFN_Kovo_PlaybackByTime m_playTime = nullptr;
    PFN_Kovo_DownLoadByRecordFile m_download = nullptr;
    PFN_Kovo_PlaybackControl m_speed = nullptr;
    PFN_Kovo_PausePlayback m_pause = nullptr;
    PFN_Kovo_SeekPlayBack m_seek = nullptr;
    PFN_Kovo_StopPlayback m_stop = nullptr;
    PFN_Kovo_StopDownLoad m_stopDownload = nullptr;
};

namespace {

// Midnight in local time. Config writes record times from it without a zone and the tests turn it
// into epoch seconds, so both sides need the same time zone.
const QDateTime kDay(QDate(2026, 1, 1), QTime(0, 0));

// 2296 bytes of one IP channel as the device keeps it: two connections.
QByteArray DeviceIpChannel()
{
    // The block is a 24-byte head followed by connections of 284 bytes each; 24 + 8 * 284 gives
    // the 2296.
    std::vector<char> d(2296, '\0');
    auto put = [&d](int at, int v) { memcpy(d.data() + at, &v, 4); };
    put(0, 21);
    put(4, 22);
    put(12, 23);
    put(16, 24);
    // The number of connections in use, which ipChannelsBothWays reads back as nConnections.
    put(20, 2);
    // Start of the second connection, at offset 308. The first is left all zero, so its protocol
    // is 0, and the test relies on that value too.
    char *c = d.data() + 24 + 284;
    c[0] = 1;
    strcpy(c + 1, "front");
    strcpy(c + 65, "127.0.0.9");
    put(24 + 284 + 276, 1);   // protocol
    return QByteArray(d.data(), int(d.size()));
}

QString Config()
{
    QString text =
        "[device dvr]\n"
        "make = rowan\n"
        "password = 1234\n"
        "kind = NVR\n"
        "channels = 4\n"
        "ip-channels = 4\n"
        "fps = 25\n"
        "loop = 25\n"
        "mac = 00:1a:2b:00:01:01\n"
        "channel-name = 0 \xe5\xa4\xa7\xe9\x97\xa8\n";
    // Stored for channel 2, the channel ipChannelsBothWays reads and writes.
    text += "config = wirecore.79 2 hex:" + QString::fromLatin1(DeviceIpChannel().toHex()) + "\n";
    // 150 recordings of a minute on channel 1, one every two minutes from 00:10
    for (int i = 0; i < 150; ++i)
        text += QString("record = 1 3 %1 60 600000 ch1-%2.264\n")
                    .arg(kDay.addSecs(600 + 120 * i).toString("yyyy-MM-ddTHH:mm:ss")).arg(i);
    // Two seconds long and alone on channel 2, so the download test finds exactly one row and
    // finishes soon.
    text += QString("record = 2 3 %1 2 40000 short.264\n").arg(kDay.addSecs(3600).toString("yyyy-MM-ddTHH:mm:ss"));
    // Begins at 02:00 and lasts 600 seconds, the span from start + 7200 to start + 7800 that
    // playback by time asks for.
    text += QString("record = 3 4 %1 600 6000000 long.264\n").arg(kDay.addSecs(7200).toString("yyyy-MM-ddTHH:mm:ss"));
    // Characters 3 and 4 of the version name the device and end its mac: V2.61 gives fw61 and
    // V2.62.R07 gives fw62.
    for (const char *fw : {"V2.61", "V2.62.R07"}) {
        text += QString("[device fw%1]\nmake = rowan\npassword = 1234\nchannels = 32\nfirmware = %2\nmac = 00:1a:2b:00:02:%1\n")
                    .arg(QString(fw).mid(3, 2)).arg(fw);
    }
    return text;
}

// Carries one search result from the callback to the waiting test. A count of -2 means that the
// callback has not run.
struct SearchWait {
    std::mutex lock;
    std::condition_variable done;
    bool called = false;
    int count = -2;
    QList<RecordRow> rows;
};

void OnSearch(RecordRow *rows, int count, void *user)
{
    SearchWait *w = static_cast<SearchWait *>(user);
    std::lock_guard<std::mutex> lock(w->lock);
    for (int i = 0; i < count; ++i)
        w->rows << rows[i];
    w->count = count;
    w->called = true;
    // Notified with the lock still held. The waiter keeps this object on its stack and cannot
    // return and destroy it until the lock is released.
    w->done.notify_all();
}

// Shared by the playback and download callbacks. The test sets stopped itself, and from then on a
// callback is counted in afterStop.
struct PlaySeen {
    std::atomic<int> blocks{0};
    std::atomic<int> withStartCode{0};
    std::atomic<int> positions{0};
    std::atomic<int> lastPos{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> afterStop{0};
};

int OnPlayData(int, int type, unsigned char *data, int len, void *user)
{
    PlaySeen *s = static_cast<PlaySeen *>(user);
    if (s->stopped)
        s->afterStop++;
    // Only the two leading zero bytes are tested, which the three-byte and four-byte start codes
    // have in common.
    if ((type == 1 || type == 2) && len > 4 && data[0] == 0 && data[1] == 0)
        s->withStartCode++;
    s->blocks++;
    return 1;
}

void OnPlayPos(int, int, int pos, void *user)
{
    PlaySeen *s = static_cast<PlaySeen *>(user);
    if (s->stopped)
        s->afterStop++;
    s->positions++;
    // Keeps the latest position only. The download test waits for it to become -1, which marks the
    // end.
    s->lastPos = pos;
}

// Frames libavcodec decodes from an H.264 elementary stream.
int DecodedFrames(const QByteArray &stream)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int frames = 0;
    // Checks all the allocations in one place. The release calls at the end accept null, so they
    // run whether or not this succeeded.
    if (codec && parser && ctx && packet && frame && avcodec_open2(ctx, codec, nullptr) == 0) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(stream.constData());
        int left = stream.size();
        bool flushing = false;
        // Runs one more round after the input is used up. The parser holds a frame back until it
        // sees the next one begin, and a call with length 0 makes it hand over the last.
        while (left > 0 || !flushing) {
            if (left == 0)
                flushing = true;
            const int used = av_parser_parse2(parser, ctx, &packet->data, &packet->size, p, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            p += used;
            left -= used;
            // A size of 0 means that the parser needs more input. The packet's data belongs to the
            // parser or the input, so it is not freed here.
            if (packet->size > 0 && avcodec_send_packet(ctx, packet) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0)
                    ++frames;
        }
        // A null packet starts draining, which releases the frames the decoder still holds for
        // reordering.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++frames;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    av_parser_close(parser);
    return frames;
}

} // namespace

void TestRowanDevsimRecords::initTestCase()
{
    QVERIFY2(m_sim.Start(Config()), qPrintable(m_sim.Error()));
    m_lib = dlopen(ROWAN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    m_login = BindExport<PFN_Kovo_LoginDevice>(m_lib, "Kovo_LoginDevice");
    m_get = BindExport<PFN_Kovo_GetDevConfig>(m_lib, "Kovo_GetDevConfig");
    m_set = BindExport<PFN_Kovo_SetDevConfig>(m_lib, "Kovo_SetDevConfig");
    m_query = BindExport<PFN_Kovo_QueryRecrodFile>(m_lib, "Kovo_QueryRecrodFile");
    m_playFile = BindExport<PFN_Kovo_PlaybackByRecordFile>(m_lib, "Kovo_PlaybackByRecordFile");
    m_playTime = BindExport<PFN_Kovo_PlaybackByTime>(m_lib, "Kovo_PlaybackByTime");
    m_download = BindExport<PFN_Kovo_DownLoadByRecordFile>(m_lib, "Kovo_DownLoadByRecordFile");
    m_speed = BindExport<PFN_Kovo_PlaybackControl>(m_lib, "Kovo_PlaybackControl");
    m_pause = BindExport<PFN_Kovo_PausePlayback>(m_lib, "Kovo_PausePlayback");
    m_seek = BindExport<PFN_Kovo_SeekPlayBack>(m_lib, "Kovo_SeekPlayBack");
    m_stop = BindExport<PFN_Kovo_StopPlayback>(m_lib, "Kovo_StopPlayback");
    m_stopDownload = BindExport<PFN_Kovo_StopDownLoad>(m_lib, "Kovo_StopDownLoad");
    // Needed once only, so it is bound and called in place. It must come before the first login.
    QVERIFY(BindExport<PFN_Kovo_InitSDK>(m_lib, "Kovo_InitSDK")(1));
}

void TestRowanDevsimRecords::cleanupTestCase()
{
    m_sim.Stop();
}

int TestRowanDevsimRecords::Login(const QString &device)
{
    return SdkTestKit::LoginDevsim(m_login, m_sim, device, "1234", nullptr, KOVO_LOGIN_DIRECT);
}

QByteArray TestRowanDevsimRecords::DeviceBlock(const QString &device, const QString &key, int channel)
{
    const QStringList answer = m_sim.Command(QString("config %1 %2 %3").arg(device, key).arg(channel));
    if (answer.isEmpty() || !answer.last().startsWith("OK"))
        return QByteArray();
    // Drops the "OK " in front of the hex text.
    return QByteArray::fromHex(answer.last().mid(3).toLatin1());
}

void TestRowanDevsimRecords::channelNamesBothWays()
{
    const int login = Login("dvr");
    QVERIFY(login > 0);
    ChannelNameBlock names;
    memset(&names, 0, sizeof names);
    QVERIFY(m_get(login, 1, 0, nullptr, &names, 0, 0, false));
    QCOMPARE(QString::fromUtf8(names.entries[0].szName), QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8"));
    // Config names channel 0 only, so channel 1 shows a default name that counts from one.
    QCOMPARE(QByteArray(names.entries[1].szName), QByteArray("CH2"));

    // command 42 writes channel 1's name back; the device holds it in UTF-8
    QByteArray block(5384, '\0');
    QVERIFY(m_get(login, 42, 1, nullptr, block.data(), 0, 0, false));
    // Entries of 168 bytes follow an 8-byte head, with the name 4 bytes into the entry: channel
    // 1's name is at 8 + 168 + 4 = 180. The whole block is 8 + 32 * 168 = 5384 bytes.
    QCOMPARE(QByteArray(block.constData() + 8 + 168 + 4), QByteArray("CH2"));
    strcpy(block.data() + 8 + 168 + 4, "\xe4\xb8\x9c\xe9\x97\xa8");   // "east gate"
    QVERIFY(m_set(login, 42, 1, block.data(), 0, false));
    QCOMPARE(QString::fromUtf8(DeviceBlock("dvr", "channel-name", 1)), QString::fromUtf8("\xe4\xb8\x9c\xe9\x97\xa8"));
    // Channel 0 must keep its name, which shows that the write touched only the channel asked for.
    QCOMPARE(QString::fromUtf8(DeviceBlock("dvr", "channel-name", 0)), QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8"));
}

void TestRowanDevsimRecords::ipChannelsBothWays()
{
    const int login = Login("dvr");
    QVERIFY(login > 0);
    // On the heap because of its size, about 220,000 bytes.
    auto block = std::make_unique<IpChannelBlock>();
    memset(block.get(), 0, sizeof *block);
    QVERIFY(m_get(login, 49, 2, nullptr, block.get(), 0, 0, false));
    const IpChannelEntry &e = block->channels[2];
    QCOMPARE(block->nTotalSize, 219908);
    QCOMPARE(e.nValue0, 21);
    QCOMPARE(e.nConnections, 2);
    QCOMPARE(QByteArray(e.connections[1].szName), QByteArray("front"));
    QCOMPARE(QByteArray(e.connections[1].szAddress), QByteArray("127.0.0.9"));
    QCOMPARE(e.connections[1].nProtocol, 1);
    QCOMPARE(e.connections[0].nProtocol, 2);   // device protocol 0
    strcpy(block->channels[2].connections[1].szAddress, "127.0.0.10");
    // Protocol numbers differ on the two sides. The device's 1 reads as 1 and its 0 as 2, while
    // the 5 written here must be stored on the device as 2.
    block->channels[2].connections[1].nProtocol = 5;
    QVERIFY(m_set(login, 49, 2, block.get(), 0, false));
    const QByteArray held = DeviceBlock("dvr", "wirecore.79", 2);
    QCOMPARE(held.size(), 2296);
    QCOMPARE(QByteArray(held.constData() + 24 + 284 + 65), QByteArray("127.0.0.10"));
    int protocol = 0;
    memcpy(&protocol, held.constData() + 24 + 284 + 276, 4);
    QCOMPARE(protocol, 2);
}

void TestRowanDevsimRecords::channelEntriesByFirmware()
{
    // one adapter, two devices of other firmware used in turn
    const int oldLogin = Login("fw61");
    const int newLogin = Login("fw62");
    QVERIFY(oldLogin > 0 && newLogin > 0);
    // Room for 32 entries of 396 bytes, 12672 in all.
    QByteArray block(12672, '\0');
    QVERIFY(m_get(oldLogin, 50, -1, nullptr, block.data(), 0, 0, false));
    QVERIFY(m_get(newLogin, 50, -1, nullptr, block.data(), 0, 0, false));
    for (int i = 0; i < 32; ++i)
        block[396 * i] = char(i + 1);
    // The first device comes round again at the end, so a layout choice carried over from the
    // device before would show up in the counts.
    for (const QString &device : {QString("fw61"), QString("fw62"), QString("fw61")}) {
        QVERIFY(m_sim.ClearJournal(device));
        QVERIFY(m_set(device == "fw61" ? oldLogin : newLogin, 50, -1, block.data(), 0, false));
        const int writes = m_sim.Journal(device).filter(QRegularExpression("^config-set wirecore.19 ")).size();
        // the device splits a write of all channels into its 32 entries
        QCOMPARE(writes, device == "fw61" ? 32 : 32 * 32);
        QCOMPARE(int(DeviceBlock(device, "wirecore.19", 31).at(0)), 32);
    }
}

QList<RecordRow> TestRowanDevsimRecords::Search(int login, int channel, qint64 start, qint64 end, int limit,
                                                int *count)
{
    RecordQuery query;
    memset(&query, 0, sizeof query);
    query.nLogin = login;
    query.nTag = 5;
    query.nChannel = channel;
    // The query holds its times as 32-bit seconds, which is enough for the 2026 dates used here.
    query.nStart = int32_t(start);
    query.nEnd = int32_t(end);
    query.nRecordType = 0;
    query.nMaxRows = limit;
    SearchWait wait;
    QElapsedTimer timer;
    timer.start();
    // the search of an earlier test may still be returning
    while (m_query(&query, &OnSearch, &wait) != 0 && timer.elapsed() < 30000)
        QThread::msleep(10);
    std::unique_lock<std::mutex> lock(wait.lock);
    // The predicate covers a callback that ran before the wait began, as well as spurious
    // wake-ups. If none arrives within 60 seconds, count stays -2 and the callers' comparisons
    // fail.
    wait.done.wait_for(lock, std::chrono::seconds(60), [&] { return wait.called; });
    *count = wait.count;
    return wait.rows;
}

void TestRowanDevsimRecords::searchPagesThroughCatalogue()
{
    const int login = Login("dvr");
    QVERIFY(login > 0);
    const qint64 start = kDay.toSecsSinceEpoch(), end = start + 86399;
    QVERIFY(m_sim.ClearJournal("dvr"));
    int count = 0;
    const QList<RecordRow> rows = Search(login, 1, start, end, 320, &count);
    QCOMPARE(count, 150);
    QCOMPARE(rows.size(), 150);
    // The last recording starts at 600 + 120 * 149 = 18480 seconds into the day.
    QCOMPARE(rows[149].nStart, int32_t(start + 600 + 120 * 149));
    QCOMPARE(QByteArray(rows[149].szFileName), QByteArray("ch1-149.264"));
    QCOMPARE(rows[0].nTag, 5);
    QCOMPARE(int(rows[0].byChannel), 1);
    const QStringList finds = m_sim.Journal("dvr").filter(QRegularExpression("^record-find "));
    // The 150 rows arrive in pages of 64, 64 and 22.
    QCOMPARE(finds.size(), 3);
    // the second and third requests start one second after the last end of the page before
    const qint64 lastEnd1 = start + 600 + 120 * 63 + 60, lastEnd2 = start + 600 + 120 * 127 + 60;
    QCOMPARE(finds[0], QString("record-find 1 0 %1 %2").arg(start).arg(end));
    QCOMPARE(finds[1], QString("record-find 1 0 %1 %2").arg(lastEnd1 + 1).arg(end));
    QCOMPARE(finds[2], QString("record-find 1 0 %1 %2").arg(lastEnd2 + 1).arg(end));

    // With a limit below the number of matches, the result is cut at the limit.
    Search(login, 1, start, end, 10, &count);
    QCOMPARE(count, 10);
}

void TestRowanDevsimRecords::playbackByFileAndTime_data()
{
    QTest::addColumn<bool>("byFile");
    QTest::newRow("by file") << true;
    QTest::newRow("by time") << false;
}

void TestRowanDevsimRecords::playbackByFileAndTime()
{
    QFETCH(bool, byFile);
    const int login = Login("dvr");
    QVERIFY(login > 0);
    const qint64 start = kDay.toSecsSinceEpoch();
    PlaySeen seen;
    int handle;
    if (byFile) {
        int count = 0;
        const QList<RecordRow> rows = Search(login, 3, start, start + 86399, 10, &count);
        QCOMPARE(count, 1);
        RecordRow row = rows[0];
        handle = m_playFile(login, 3, &row, &OnPlayPos, &OnPlayData, &seen);
    } else {
        handle = m_playTime(login, 3, int(start + 7200), int(start + 7800), &OnPlayPos, &OnPlayData, &seen, 0);
    }
    QVERIFY(handle > 0);
    // The controls are sent only once data and positions are flowing, so they act on a playback
    // that is really running.
    WAIT_VERIFY(seen.withStartCode >= 5 && seen.positions >= 1);

    // Cleared so that the count of play-control lines below covers this test's commands alone.
    QVERIFY(m_sim.ClearJournal("dvr"));
    QVERIFY(m_pause(handle, 0, 0, true));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 0 0"));
    QVERIFY(m_pause(handle, 0, 0, false));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 1 0"));
    // A seek takes one of two targets, and -1 marks the one not used. Both forms reach the device
    // as command 2. Giving both targets at once, as tried below, is refused.
    QVERIFY(m_seek(handle, 30, -1, 0, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 2 30"));
    QVERIFY(m_seek(handle, -1, 1000, 0, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 2 1000"));
    QVERIFY(!m_seek(handle, 30, 1000, 0, 0));
    QVERIFY(m_speed(handle, 1, 2, 0, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 3 2"));
    QVERIFY(m_speed(handle, 0, 1, 0, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "play-control 4 1"));
    const QStringList controls = m_sim.Journal("dvr").filter(QRegularExpression("^play-control "));
    // Two pause calls, two seeks and two speed changes. A seventh line would mean that the refused
    // seek had been sent after all.
    QCOMPARE(controls.size(), 6);

    QVERIFY(m_stop(handle, 0, 0));
    // Set only after the stop has returned, so a callback that finishes during the stop is still
    // allowed.
    seen.stopped = true;
    QVERIFY(m_sim.WaitForJournal("dvr", "play-stop"));
    QThread::msleep(200);
    QCOMPARE(seen.afterStop.load(), 0);
    QVERIFY(!m_stop(handle, 0, 0));
}

void TestRowanDevsimRecords::downloadWritesDecodableFile()
{
    const int login = Login("dvr");
    QVERIFY(login > 0);
    const qint64 start = kDay.toSecsSinceEpoch();
    int count = 0;
    const QList<RecordRow> rows = Search(login, 2, start, start + 86399, 10, &count);
    QCOMPARE(count, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("short.264");
    PlaySeen seen;
    RecordRow row = rows[0];
    const int handle = m_download(login, 2, &row, path.toLocal8Bit().constData(), &OnPlayPos, &seen);
    QVERIFY(handle > 0);
    // The file is read only after the end has been reported and the download stopped; an earlier
    // read could find it incomplete.
    WAIT_COMPARE(seen.lastPos.load(), -1);
    QVERIFY(m_stopDownload(handle, 0, 0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    QVERIFY(stream.size() > 1000);
    // Two seconds at 25 frames a second make about 50 frames; half of that is enough to show that
    // the file decodes.
    QVERIFY2(DecodedFrames(stream) >= 25, qPrintable(QString::number(DecodedFrames(stream))));
    QCOMPARE(m_download(login, 2, &row, "", &OnPlayPos, &seen), 0);
}

QTEST_GUILESS_MAIN(TestRowanDevsimRecords)
#include "tst_rowandevsimrecords.moc"
