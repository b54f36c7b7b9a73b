// The close with two channels of a simulated recorder recording locally: the
// stop requests go out through the real command path to the live view
// module, and the windows close only once both recordings have ended.
#include "mainwindowfixture.h"

#include "core/languagemanage.h"
#include "devsimfixture.h"
#include "diskspace.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <mutex>

namespace {

const int kGate = 11;
const int kWait = StateWait::kMs;

struct Post
{
    QString key;  // device:channel
    qint64 at;    // ms since the close began
    bool forwarded;
};

} // namespace

class TestMainCloseDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }

    void cleanup()
    {
        CMainWidget::SetShutdownRecorder(nullptr);
        CMainWidget::SetRecordStopPoster(nullptr);
        platform::SetDiskSpaceQuery(nullptr);
    }

    void closeStopsBothRecordingsFirst()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device gate]\nmake = rowan\nchannels = 2\n")), qPrintable(sim.Error()));
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0,
                   {{kGate, QStringLiteral("Gate"), sim.DeviceAddress("gate"), sim.DevicePort("gate")}});
        const QString folder = tree.Root() + QStringLiteral("/record");
        QVERIFY(QDir().mkpath(folder));
        platform::SetDiskSpaceQuery([](const QString &) {
            platform::DiskSpace space;
            space.ok = true;
            space.totalBytes = quint64(1) << 40;
            space.freeBytes = quint64(1) << 39;
            return space;
        });
        auto *w = new CMainWidget(CLanguageManage::GetInstance());
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_settings.manualRecordPath = folder;
        w->show();
        WAIT_COMPARE(dm->GetLoginState(kGate), 2);

        // The live page's first two panes (their records hold the grid's panes) show the recorder's two channels.
        CDeviceHandle *handle = CDeviceHandle::GetInstance();
        for (int channel = 0; channel < 2; ++channel) {
            handle->OpenVideo(kGate, channel, 1, channel, 1);
            QVERIFY(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("stream-start %1").arg(channel), kWait));
        }
        for (int pane = 0; pane < 2; ++pane) {
            // The live module takes the start once its session for the channel exists.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!dm->IsChannelRecording(CDataManager::ChannelKey(kGate, pane)))
                        handle->ToggleRecord(pane);
                    return dm->IsChannelRecording(CDataManager::ChannelKey(kGate, pane));
                },
                kWait));
        }
        // Files that hold pictures (an empty one is thrown away when it ends).
        auto recordingFiles = [&] {
            QStringList names;
            for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.h264")}, QDir::Files))
                if (file.size() > 20000)
                    names << file.fileName();
            return names;
        };
        WAIT_COMPARE(recordingFiles().size(), 2);
        const QStringList recorded = recordingFiles();

        // The steps of the close; at the windows' close, whether a flag was still set.
        std::mutex mutex;
        QStringList steps;
        bool flagSetAtClose = false;
        CMainWidget::SetShutdownRecorder([&](const char *step) {
            const bool windows = qstrcmp(step, "closeAllWindows") == 0;
            const bool flag = windows && (dm->IsChannelRecording(CDataManager::ChannelKey(kGate, 0))
                                          || dm->IsChannelRecording(CDataManager::ChannelKey(kGate, 1)));
            std::lock_guard<std::mutex> lock(mutex);
            steps << QLatin1String(step);
            flagSetAtClose = flagSetAtClose || flag;
        });
        // Every stop request goes out on the command path, but for the second
        // channel's first, which is held back: its flag stays set, so the
        // request must come again a second later.
        QList<Post> posts;
        QElapsedTimer clock;
        CMainWidget::SetRecordStopPoster([&](MdlMessage &record) {
            const QString key = QStringLiteral("%1:%2").arg(record.param[MDL_PARAM_DEVICE]).arg(record.param[MDL_PARAM_CHANNEL]);
            bool forward = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                forward = record.code != 158 || key != QStringLiteral("11:1")
                          || std::any_of(posts.begin(), posts.end(), [&](const Post &p) { return p.key == key; });
                posts << Post{key, clock.elapsed(), forward};
                steps << QStringLiteral("%1 %2").arg(record.code).arg(key);
            }
            if (forward)
                CMainWidget::PostCommand(record);
        });

        int code = -1;
        const QByteArray debug = CaptureStderr([&] {
            clock.start();
            QTimer::singleShot(0, w, [w] { w->on_closeBtn_clicked(false, false); });
            code = qApp->exec();
            QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
            QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
            delete w;
        });
        QCOMPARE(code, 0);

        // 158 for both, the held-back one again a second later, then the windows.
        QCOMPARE(posts.size(), 3);
        QCOMPARE(posts[0].key, QStringLiteral("11:0"));
        QCOMPARE(posts[1].key, QStringLiteral("11:1"));
        QVERIFY(!posts[1].forwarded);
        QCOMPARE(posts[2].key, QStringLiteral("11:1"));
        QVERIFY2(posts[2].at - posts[1].at >= 900, qPrintable(QString::number(posts[2].at - posts[1].at)));
        QCOMPARE(steps.mid(0, 5), (QStringList{QStringLiteral("on_closeBtn_clicked"), QStringLiteral("158 11:0"),
                                               QStringLiteral("158 11:1"), QStringLiteral("158 11:1"),
                                               QStringLiteral("recordingsStopped")}));
        QCOMPARE(steps.value(5), QStringLiteral("closeAllWindows"));
        QVERIFY(!flagSetAtClose);
        const int clicked = debug.indexOf("ORV3.0----on_closeBtn_clicked\n");
        QVERIFY(clicked >= 0);
        QVERIFY(debug.indexOf("ORV3.0----CloseAllWork\n") > clicked);
        // Both recordings were ended, not cut off: their files are complete and kept.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.h264")}, QDir::Files), recorded);
        QVERIFY(!CAppContext::PeekInstance());
    }
};

QTEST_MAIN(TestMainCloseDevsim)
#include "tst_mainclosedevsim.moc"
