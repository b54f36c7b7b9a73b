// preview.xml as the main window uses it: read once after the window is shown and written when the application
// quits, both only while the user's Basic/RecoverPreview is on; over a program tree of its own with a simulated
// recorder.
#include "mainwindowfixture.h"
#include "data/keptchanges.h"

#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "live/displaywidget.h"
#include "data/playwndinfo.h"
#include "data/storedfile.h"
#include "data/storednotices.h"
#include "devsimfixture.h"
#include "../data/fillingdisk.h"
#include "storemark.h"
#include "mainwindow/mainwidget.h"
#include "hub/controllers/devicehandle.h"
#include "../statewait.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QtTest>

#include <mutex>

namespace {

const char *const kLayout =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n"
    "<monitor ScreenNumber=\"9\" bProj=\"0\" ProjName=\"\">\n"
    "<Wnd WndNo=\"2\" RealPlayType=\"1\" DevID=\"11\" ChannelNo=\"1\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
    "</monitor>\n</preview>\n";

struct PaneFacts
{
    int state, playState, displayKind, deviceId, channel;
};

PaneFacts Pane(int i)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    const CPlayWndInfo *p = ctx->GetLivePane(i);
    return {p->state, p->playState, p->DisplayKind, p->deviceId, p->channel};
}

} // namespace

class TestPreviewWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void settingOff();
    void settingOn();
    void secondWindowAfterAPlayingOne();
    void panesOfAnUnreachableDeviceStay();
    void waitingPaneTakenByAnotherCameraIsForgotten();
    void damagedLayoutKeptAndReported_data();
    void damagedLayoutKeptAndReported();
    void interruptedSaveLeavesNothing_data();
    void interruptedSaveLeavesNothing();
    void layoutLostAtTheCloseIsToldAtTheNextStart();
    void layoutRefusedAtTheCloseIsKeptForTheNextStart();
    void readOnlyLayoutIsShownAsItIs();

private:
    CMainWidget *MakeWindow(bool recover, const QByteArray &layout = kLayout);
    void Close(CMainWidget *w);
    QString File() const { return m_tree->Root() + QStringLiteral("/User/admin/preview.xml"); }
    void WriteLayout(const QByteArray &layout);
    // The (WndNo, DevID, ChannelNo) of each Wnd of the file, in file order.
    QList<QList<int>> Rows() const;
    QByteArray ReadLayout() const;

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<CMainWindowTree> m_tree;
    // The window a test built and has not closed yet: one whose check failed
    // still runs its threads on the process-wide context, which the next
    // window's close would release under them.
    CMainWidget *m_open = nullptr;
};

void TestPreviewWindow::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(QStringLiteral("[device gate]\nmake = rowan\nchannels = 2\n")), qPrintable(m_sim->Error()));
}

void TestPreviewWindow::cleanupTestCase()
{
    m_sim.reset();
}

void TestPreviewWindow::cleanup()
{
    if (m_open)
        Close(m_open);
}

CMainWidget *TestPreviewWindow::MakeWindow(bool recover, const QByteArray &layout)
{
    m_tree.reset(new CMainWindowTree);
    // Device 12 cannot be reached: nothing listens on its port.
    m_tree->Login(QStringLiteral("admin"), 0,
                  {{11, QStringLiteral("Gate"), m_sim->DeviceAddress("gate"), m_sim->DevicePort("gate")},
                   {12, QStringLiteral("Away"), QStringLiteral("127.0.0.1"), 1}});
    CDataManager::GetInstance()->m_settings.recoverPreview = recover;
    WriteLayout(layout);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = w;
    m_open = w;
    w->show();
    return w;
}

void TestPreviewWindow::Close(CMainWidget *w)
{
    w->CloseAllWork();
    g_MainWidget = nullptr;
    if (w == m_open)
        m_open = nullptr;
    delete w;
}

void TestPreviewWindow::WriteLayout(const QByteArray &layout)
{
    QFile f(File());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(layout);
}

QList<QList<int>> TestPreviewWindow::Rows() const
{
    QList<QList<int>> rows;
    const QRegularExpression wnd(QStringLiteral("<Wnd WndNo=\"(\\d+)\" RealPlayType=\"\\d+\" DevID=\"(\\d+)\" "
                                                "ChannelNo=\"(\\d+)\" PlayStatus=\"1\""));
    auto it = wnd.globalMatch(QString::fromUtf8(ReadLayout()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        rows << QList<int>{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    }
    return rows;
}

QByteArray TestPreviewWindow::ReadLayout() const
{
    QFile f(File());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void TestPreviewWindow::settingOn()
{
    CMainWidget *w = MakeWindow(true);
    w->RestorePreview();
    // The pane count went through the side panel to the live page.
    QCOMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), 9);
    WAIT_VERIFY(Pane(2).state == 1 && Pane(2).playState == 1);
    QCOMPARE(Pane(2).displayKind, 1);
    QCOMPARE(Pane(2).deviceId, 11);
    QCOMPARE(Pane(2).channel, 1);

    // The application quits: the file is written again, from the panes as they are now.
    QFile::remove(File());
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    // Written as every store: the mark right after the declaration.
    QCOMPARE(ReadLayout(), QByteArray(kLayout).replace("?>\n", "?>\n" + QByteArray(platform::kXmlStoreMark) + "\n")
                                                .replace("\n<monitor", "\n    <monitor")
                                                .replace("\n<Wnd", "\n        <Wnd")
                                                .replace("\n</monitor", "\n    </monitor"));
    Close(w);
}

// A window torn down right after its panes began to open, and a second one built in the same process: the
// first window's display events still queued must not reach its deleted panes.
void TestPreviewWindow::secondWindowAfterAPlayingOne()
{
    CMainWidget *first = MakeWindow(true);
    first->RestorePreview();
    WAIT_VERIFY(Pane(2).state == 1);
    Close(first);
    CMainWidget *second = MakeWindow(false);
    QTest::qWait(1000);
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        QCOMPARE(Pane(i).state, 0);
    Close(second);
}

void TestPreviewWindow::settingOff()
{
    CMainWidget *w = MakeWindow(false);
    const int count = CAppContext::GetInstance()->m_livePaneCount.load();
    w->RestorePreview();
    QTest::qWait(1000);
    QCOMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), count);
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        QCOMPARE(Pane(i).state, 0);
    // A live pane open at the end is not written either: the last file stays as it was.
    w->SavePreview();
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(ReadLayout(), QByteArray(kLayout));
    Close(w);
}

// Four panes restored, two of them of a device that cannot be reached: every end of the program writes all
// four back, so that the next start opens them again; a pane the user closes is left out from then on.
void TestPreviewWindow::panesOfAnUnreachableDeviceStay()
{
    const QByteArray layout =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">\n"
        "<Wnd WndNo=\"0\" RealPlayType=\"1\" DevID=\"11\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"12\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "<Wnd WndNo=\"2\" RealPlayType=\"1\" DevID=\"11\" ChannelNo=\"1\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"12\" ChannelNo=\"1\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "</monitor>\n</preview>\n";
    CMainWidget *w = MakeWindow(true, layout);
    w->RestorePreview();
    WAIT_VERIFY(Pane(0).playState == 1 && Pane(2).playState == 1);
    // The away device's login has been refused by now or is still trying: its panes wait for it either way.
    WAIT_VERIFY(CDataManager::GetInstance()->GetLoginState(12) != 3);
    QCOMPARE(Pane(1).deviceId, 12);
    QCOMPARE(Pane(3).deviceId, 12);

    const QList<QList<int>> all{{0, 11, 0}, {1, 12, 0}, {2, 11, 1}, {3, 12, 1}};
    QFile::remove(File());
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(Rows(), all);
    QVERIFY(ReadLayout().contains("ScreenNumber=\"4\""));

    // The user closes a waiting pane, then a playing one, with their stop buttons.
    auto *live = w->findChild<CDisplayWidget *>();
    QVERIFY(live);
    live->slot_OnWndBtnClicked(1, BTN_STOP);
    QCOMPARE(Pane(1).state, 0); // and no longer waits
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(Rows(), (QList<QList<int>>{{0, 11, 0}, {2, 11, 1}, {3, 12, 1}}));
    live->slot_OnWndBtnClicked(2, BTN_STOP);
    WAIT_COMPARE(Pane(2).state, 0);
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(Rows(), (QList<QList<int>>{{0, 11, 0}, {3, 12, 1}}));
    Close(w);
}

// A remembered pane still waiting for its device is given another camera, not by the user (a tour here): from then
// on it is no longer the pane of the last run, also once the tour has closed it again.
void TestPreviewWindow::waitingPaneTakenByAnotherCameraIsForgotten()
{
    const QByteArray layout =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">\n"
        "<Wnd WndNo=\"0\" RealPlayType=\"1\" DevID=\"11\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"12\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
        "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
        "</monitor>\n</preview>\n";
    CMainWidget *w = MakeWindow(true, layout);
    w->RestorePreview();
    WAIT_VERIFY(Pane(0).playState == 1);
    WAIT_VERIFY(CDataManager::GetInstance()->GetLoginState(12) != 3);
    QCOMPARE(Pane(1).deviceId, 12); // waits for its device

    const int tour = 3;
    CDeviceHandle::GetInstance()->OpenVideo(11, 1, 1, 1, tour);
    WAIT_VERIFY(Pane(1).playState == 1 && Pane(1).deviceId == 11);
    CDeviceHandle::GetInstance()->CloseVideo(1, tour);
    WAIT_COMPARE(Pane(1).state, 0);
    QCoreApplication::processEvents();
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(Rows(), (QList<QList<int>>{{0, 11, 0}}));
    Close(w);
}

// A preview.xml that is no layout this program wrote is kept aside byte for byte when it is read at the start,
// the user is told where, and the end of the program writes a new one.
void TestPreviewWindow::damagedLayoutKeptAndReported_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("another root") << QByteArray("<?xml version=\"1.0\" ?>\n<layout><monitor ScreenNumber=\"9\" /></layout>\n");
    QTest::newRow("pane count no number") << QByteArray(kLayout).replace("ScreenNumber=\"9\"", "ScreenNumber=\"nine\"");
    QTest::newRow("pane number no number") << QByteArray(kLayout).replace("WndNo=\"2\"", "WndNo=\"two\"");
    QTest::newRow("cut short") << QByteArray(kLayout).left(120);
}

void TestPreviewWindow::damagedLayoutKeptAndReported()
{
    QFETCH(QByteArray, content);
    CMainWidget *w = MakeWindow(true, content);
    // The notice is shown from the event loop.
    const QByteArray debug = CaptureStderr([w] {
        w->RestorePreview();
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        QCoreApplication::processEvents();
    });
    const QString folder = QFileInfo(File()).path();
    const QStringList aside = QDir(folder).entryList({QStringLiteral("preview.xml.bad-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(folder + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    const QString told = CInitLanguage::Translate(QStringLiteral("Tip.A stored file could not be read and was kept as:"));
    QVERIFY2(debug.contains(("TipsDlg: " + told + QLatin1Char('\n') + File() + QLatin1Char('\n') + kept.fileName())
                                .toUtf8()),
             debug.constData());
    QCOMPARE(debug.count("TipsDlg: "), 1); // told once

    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(ReadLayout().contains("<preview>"));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("preview.xml.bad-*")}).size(), 1);
    Close(w);
}

// A program killed while its close wrote the layout left the save's temporary file beside it: the next start
// removes it, with the setting on or off, and the layout itself is read as it was.
void TestPreviewWindow::interruptedSaveLeavesNothing_data()
{
    QTest::addColumn<bool>("recover");
    QTest::newRow("setting on") << true;
    QTest::newRow("setting off") << false;
}

void TestPreviewWindow::interruptedSaveLeavesNothing()
{
    QFETCH(bool, recover);
    CMainWidget *w = MakeWindow(recover);
    const QString left = File() + QStringLiteral(".tmp-Ab12Cd");
    {
        QFile f(left);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNu");
    }
    w->RestorePreview();
    QVERIFY2(!QFileInfo::exists(left), qPrintable(left));
    QCOMPARE(ReadLayout(), QByteArray(kLayout));
    Close(w);
}

// A layout the close could not save for want of room, where the notice of it could not be kept either: the next
// start tells it, once; a layout saved again leaves nothing to tell.
void TestPreviewWindow::layoutLostAtTheCloseIsToldAtTheNextStart()
{
    CMainWidget *w = MakeWindow(true);
    w->RestorePreview();
    const QString folder = QFileInfo(File()).path();
    {
        FillingDisk::Armed full(folder, 0);
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QVERIFY(FillingDisk::Filled());
    }
    QCOMPARE(ReadLayout(), QByteArray(kLayout));
    const QByteArray lost =
        "TipsDlg: " + CInitLanguage::Translate(QStringLiteral("Tip.The pane layout could not be saved at the last close."))
                          .toUtf8();
    auto nextStart = [w] {
        return CaptureStderr([w] {
            w->RestorePreview();
            WAIT_VERIFY(StoredNotices::Waiting() == 0);
            QCoreApplication::processEvents();
        });
    };
    const QByteArray first = nextStart();
    QVERIFY2(first.count(lost) == 1, first.constData());
    QVERIFY2(nextStart().count(lost) == 0, "told twice");

    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(ReadLayout() != QByteArray(kLayout));
    QVERIFY(nextStart().count(lost) == 0);
    Close(w);
}

// The close's save refused (the disk full), the user's home elsewhere writable: the layout is kept there, nothing
// marks it lost, and the next start writes it and opens it; the kept copy goes.
void TestPreviewWindow::layoutRefusedAtTheCloseIsKeptForTheNextStart()
{
    CMainWidget *w = MakeWindow(true);
    w->RestorePreview();
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
    const QString folder = QFileInfo(File()).path();
    StoredNotices::BeginClose();
    QByteArray told;
    {
        FillingDisk::Armed full(folder, 0);
        told = CaptureStderr([] { QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection)); });
        QVERIFY(FillingDisk::Filled());
    }
    QCOMPARE(ReadLayout(), QByteArray(kLayout));
    QByteArray kept;
    QVERIFY(KeptChanges::Read(File(), &kept));
    QVERIFY(!QFileInfo::exists(File() + QStringLiteral(".unsaved")));
    QVERIFY2(told.contains(CInitLanguage::Translate(
                               QStringLiteral("Tip.The pane layout could not be saved at the close. It is kept and opened at the next start."))
                               .toUtf8()),
             told.constData());

    StoredNotices::Reset();
    const QByteArray starting = CaptureStderr([w] {
        w->RestorePreview();
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        QCoreApplication::processEvents();
    });
    QCOMPARE(ReadLayout(), kept);
    QVERIFY(!KeptChanges::Has(File()));
    QVERIFY(!starting.contains("TipsDlg: "));
    qunsetenv("XDG_STATE_HOME");
    Close(w);
}

// A layout the user may not write (made read-only): every start shows the file's own layout (4 panes), not a copy
// an earlier close kept of a changed one (9 panes), which goes; the close leaves the file as it is and keeps nothing
// for the next start. The user is told once a change of his is not saved, never at a start that changed nothing.
void TestPreviewWindow::readOnlyLayoutIsShownAsItIs()
{
    const QByteArray four = QByteArray(kLayout).replace("ScreenNumber=\"9\"", "ScreenNumber=\"4\"");
    CMainWidget *w = MakeWindow(true, four);
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
    QVERIFY(KeptChanges::Keep(File(), kLayout));
    QVERIFY(QFile::setPermissions(File(), QFileDevice::ReadOwner));
    const QByteArray readOnly = CInitLanguage::Translate(QLatin1String(kStoredFileReadOnlyKey)).toUtf8();
    for (int start = 0; start < 2; ++start) {
        // Each start a new process: what it told before is told again where it happens again.
        StoredNotices::Reset();
        ForgetStoredFileReadOnly(QFile::encodeName(File()).toStdString());
        const QByteArray starting = CaptureStderr([w] {
            w->RestorePreview();
            WAIT_VERIFY(StoredNotices::Waiting() == 0);
            QCoreApplication::processEvents();
        });
        QCOMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), 4);
        QVERIFY(!KeptChanges::Has(File()));
        // The copy kept before the file was made read-only is told once, at the start it goes.
        QCOMPARE(starting.count("TipsDlg: "), start == 0 ? 1 : 0);
        QVERIFY2(start > 0 || starting.contains(readOnly), starting.constData());

        w->slot_changeWndNum(9);
        StoredNotices::BeginClose();
        const QByteArray closing =
            CaptureStderr([] { QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection)); });
        QCOMPARE(ReadLayout(), four);
        QVERIFY(!KeptChanges::Has(File()));
        QVERIFY(!QFileInfo::exists(File() + QStringLiteral(".unsaved")));
        QVERIFY2(!closing.contains(CInitLanguage::Translate(
                                       QStringLiteral("Tip.The pane layout could not be saved at the close. It is kept and opened at the next start."))
                                       .toUtf8()),
                 closing.constData());
    }
    QFile::setPermissions(File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qunsetenv("XDG_STATE_HOME");
    Close(w);
}

QTEST_MAIN(TestPreviewWindow)
#include "tst_previewwindow.moc"
