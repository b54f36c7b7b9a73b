// devsim's pictures in the catalogue (found with the picture type, fetched whole as a JPEG of the channel's pattern)
// and A-law audio beside the video of a playback when asked for.
#include "devsimclient.h"
#include "devsimfixture.h"

#include <QtTest>

#include <atomic>
#include <mutex>

// The catalogue and playback slots share the one devsim in m_sim and only read from it, so their
// order does not matter; badPictureRefused() starts a second devsim for its faulty lines.
class TestDevsimPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesFoundAndFetched();
    void badPictureRefused_data();
    void badPictureRefused();
    void playbackCarriesAudioWhenAsked();

private:
    bool Connect(devsim::Client &client);
    CDevsimFixture m_sim;
};

void TestDevsimPictures::initTestCase()
{
    // Channels count from 0: "picture = 1" belongs to the second channel, which is why its default
    // name starts with ch2. Channel 0 has a picture at the very time of gate.jpg, so a search that
    // mixed up the channels would find three pictures and not two.
    QVERIFY2(m_sim.Start("[device dvr]\nmake = maple\naddress = 127.0.0.62:0\npassword = 1\nchannels = 2\n"
                         "record = 1 3 2026-03-01T08:00:00 3 200000 clip.dav\n"
                         "picture = 1 2026-03-01T08:30:00 gate.jpg\n"
                         "picture = 1 2026-03-01T10:00:00\n"
                         "picture = 0 2026-03-01T08:30:00 other.jpg\n"),
             qPrintable(m_sim.Error()));
}

// True only when both steps gave Ok; the login is not tried on a connect that failed.
bool TestDevsimPictures::Connect(devsim::Client &client)
{
    devsim::DeviceInfo info;
    return client.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000) == devsim::Ok &&
           client.Login("maple", "admin", "1", &info, 5000) == devsim::Ok;
}

void TestDevsimPictures::picturesFoundAndFetched()
{
    devsim::Client client;
    QVERIFY(Connect(client));
    // The text names no zone, so Qt reads it as local time. The day's 86400 seconds from there
    // hold the recording and the pictures.
    const int64_t day = QDateTime::fromString("2026-03-01T00:00:00", Qt::ISODate).toSecsSinceEpoch();
    std::vector<devsim::Record> found;
    QCOMPARE(client.FindRecords(1, devsim::kRecordPicture, day, day + 86400, 10, &found, 5000), int(devsim::Ok));
    QCOMPARE(int(found.size()), 2);
    QCOMPARE(found[0].name, std::string("gate.jpg"));
    QCOMPARE(found[0].type, devsim::kRecordPicture);
    // A picture is a moment and not a span, so both its times are the same.
    QCOMPARE(found[0].start, found[0].end);
    QCOMPARE(found[1].name, std::string("ch2_20260301100000.jpg"));   // the default name
    // Kept aside because the narrower search below fills found again, and gate.jpg is no longer in
    // it.
    const int gateSize = found[0].size;
    // A search for recordings leaves the pictures out.
    std::vector<devsim::Record> recordings;
    QCOMPARE(client.FindRecords(1, 0, day, day + 86400, 10, &recordings, 5000), int(devsim::Ok));
    QCOMPARE(int(recordings.size()), 1);
    // Only the pictures within the time asked for.
    QCOMPARE(client.FindRecords(1, devsim::kRecordPicture, day + 9 * 3600, day + 86400, 10, &found, 5000),
             int(devsim::Ok));
    QCOMPARE(int(found.size()), 1);

    std::vector<uint8_t> jpeg;
    QCOMPARE(client.GetPicture("gate.jpg", &jpeg, 5000), int(devsim::Ok));
    QCOMPARE(int(jpeg.size()), gateSize);   // the size the catalogue gave
    // Also guards the indexing below, which needs at least two bytes; a failed QVERIFY leaves the
    // slot here.
    QVERIFY(jpeg.size() > 100);
    // A JPEG opens with the marker FF D8 and closes with FF D9, so finding both shows that neither
    // end was cut off.
    QCOMPARE(int(jpeg[0]), 0xFF);
    QCOMPARE(int(jpeg[1]), 0xD8);
    QCOMPARE(int(jpeg[jpeg.size() - 2]), 0xFF);
    QCOMPARE(int(jpeg[jpeg.size() - 1]), 0xD9);
    std::vector<uint8_t> again;
    QCOMPARE(client.GetPicture("ch2_20260301100000.jpg", &again, 5000), int(devsim::Ok));
    QVERIFY(again == jpeg);   // the channel's one picture, made once
    std::vector<uint8_t> other;
    QCOMPARE(client.GetPicture("other.jpg", &other, 5000), int(devsim::Ok));
    QVERIFY(other != jpeg);   // another channel's pattern
    QCOMPARE(client.GetPicture("missing.jpg", &other, 5000), int(devsim::NotFound));
    QVERIFY(m_sim.WaitForJournal("dvr", "picture-get gate.jpg"));
}

void TestDevsimPictures::badPictureRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("no time") << "picture = 1";
    QTest::newRow("bad time") << "picture = 1 yesterday";
    QTest::newRow("bad channel") << "picture = 200 2026-03-01T08:30:00";
}

void TestDevsimPictures::badPictureRefused()
{
    QFETCH(QString, line);
    CDevsimFixture sim;
    QVERIFY(!sim.Start("[device d]\nmake = maple\n" + line + "\n", 15000));
    QVERIFY2(sim.Error().contains("line 3"), qPrintable(sim.Error()));
}

void TestDevsimPictures::playbackCarriesAudioWhenAsked()
{
    devsim::Client client;
    QVERIFY(Connect(client));
    // Guards data, which the callback fills while this slot polls it.
    std::mutex lock;
    std::vector<std::pair<int, size_t>> data;   // frame type, length
    int playId = 0;
    int total = 0;
    // The recording is chosen by its name, so both times stay 0.
    QCOMPARE(client.StartPlayback(
                 1, 0, 0, "clip.dav",
                 [&](int, int type, const uint8_t *, size_t length) {
                     std::lock_guard<std::mutex> guard(lock);
                     data.push_back({type, length});
                 },
                 [](int, int, int) {}, &playId, &total, 5000),
             int(devsim::Ok));
    // Sound is switched on for a playback already running, by the playId that StartPlayback()
    // filled in.
    QCOMPARE(client.ControlPlayback(playId, devsim::kPlaySound, 1, 5000), int(devsim::Ok));
    // The lock is taken afresh for each look and let go between looks, so that the callback can
    // add frames meanwhile.
    QVERIFY(QTest::qWaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        int audio = 0;
        for (const auto &d : data)
            audio += d.first == devsim::FrameAudio;
        return audio >= 5;
    }, 20000));
    // Stopped before the lock is taken for good: holding it across this call would block a
    // callback still delivering a frame.
    QCOMPARE(client.StopPlayback(playId, 5000), int(devsim::Ok));
    std::lock_guard<std::mutex> guard(lock);
    bool afterVideo = true;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i].first != devsim::FrameAudio)
            continue;
        QCOMPARE(int(data[i].second), 320);   // one frame's time at 25 frames a second, 8 kHz A-law
        // Each audio frame needs a frame of another type right before it: video, audio, video,
        // audio passes, while video, audio, audio fails at index 2. Testing i > 0 first keeps
        // data[i - 1] inside the vector.
        afterVideo = afterVideo && i > 0 && data[i - 1].first != devsim::FrameAudio;
    }
    QVERIFY(afterVideo);
}

QTEST_GUILESS_MAIN(TestDevsimPictures)
#include "tst_devsimpictures.moc"
