#include "devsimfixture.h"
#include "netsdkinterface.h"
#include "playsdkinterface.h"
#include "sdkmanager.h"
#include "../statewait.h"

#include <QDir>
#include <QtTest>

#include <atomic>
#include <thread>

// The run folder's list, loaded as the program loads it: a simulated device's live stream, taken through the Rowan
// adapter and decoded by the play library named for it.
class TestDeviceStream : public QObject {
    Q_OBJECT

private slots:
    void liveStreamDecodesThroughRunFolderLibraries();
};

namespace {

const char kConfig[] =
    "[device dvr]\n"
    "make = rowan\n"
    "password = 1234\n"
    "kind = DVR\n"
    "channels = 2\n"
    "fps = 25\n";

struct Session {
    CPlaySdkInterface *play = nullptr;
    int port = 0;
    std::atomic<int> blocks{0};  // video blocks from the first key frame on
    std::atomic<bool> keySeen{false};
    std::atomic<int> refused{0};
    std::atomic<int> frames{0};
    std::atomic<int> wrongSize{0};
    std::atomic<int> width{0};
    std::atomic<int> errors{0};
};

void OnDecodeError(int, int, void *user)
{
    ++static_cast<Session *>(user)->errors;
}

void OnStream(int, int type, unsigned char *data, int length, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (type == 1)
        s->keySeen = true;  // the stream may begin between key frames; what comes before cannot be decoded
    if (s->keySeen && (type == 1 || type == 2))
        ++s->blocks;
    if (!s->play->InputData(s->port, reinterpret_cast<const char *>(data), length, type))
        ++s->refused;
}

void OnFrame(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (!frame || width <= 0 || size != width * height * 3 / 2)
        ++s->wrongSize;
    s->width = width;
    ++s->frames;
}

}  // namespace

void TestDeviceStream::liveStreamDecodesThroughRunFolderLibraries()
{
    const QString startFolder = QDir::currentPath();
    CDevsimFixture sim;
    QVERIFY2(sim.Start(QString::fromLatin1(kConfig)), qPrintable(sim.Error()));

    CSdkManager manager(qEnvironmentVariable("ORV3_RUN_DIR") + "/bin");
    int prompts = 0;
    manager.SetLoadErrorPrompt([&] { ++prompts; });
    manager.LoadAll();
    QDir::setCurrent(startFolder);
    QCOMPARE(prompts, 0);
    CNetSdkInterface *rowan = manager.GetNetSdk(0);
    QVERIFY(rowan);
    const int decodeFac = manager.GetDecodeFac(0);
    Session session;
    session.play = manager.GetPlaySdk(decodeFac);
    QVERIFY(session.play);
    session.port = 3;

    DevInfo info{};
    const int login = rowan->LoginDevice(sim.DeviceAddress("dvr").toLatin1().constData(), sim.DevicePort("dvr"),
                                         "admin", "1234", &info, 0);
    QVERIFY(login > 0);
    QVERIFY(session.play->SetNeedDecodePasswordCallbackFun(session.port, OnDecodeError, &session));
    QVERIFY(session.play->OpenStreamEx(session.port, 7680000, 0, OnFrame, 1, &session));
    QVERIFY(session.play->StartPlay(session.port, nullptr));
    int error = 0;
    const int stream = rowan->StartRealPlay(login, 1, 0, 0, OnStream, &session, &error);
    QVERIFY2(stream > 0, qPrintable(QString::number(error)));
    WAIT_VERIFY(session.frames.load() >= 20);
    rowan->StopRealPlay(stream, login, 1);
    // A frame leaves the decoder when the next one begins, so at most one block stays inside it; on a busy machine
    // the decoding thread may still be behind the last blocks when the stream stops.
    WAIT_VERIFY(session.frames.load() >= session.blocks.load() - 2);
    QVERIFY(session.play->StopPlay(session.port));
    QVERIFY(session.play->CloseStream(session.port));
    rowan->Logout(login);

    QCOMPARE(session.wrongSize.load(), 0);
    QCOMPARE(session.refused.load(), 0);
    QCOMPARE(session.errors.load(), 0);
    QVERIFY(session.width.load() > 0);
}

QTEST_GUILESS_MAIN(TestDeviceStream)
#include "tst_devicestream.moc"
