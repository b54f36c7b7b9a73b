// preview.xml as the main window uses it: read once after the window is shown and written when the application
// quits, both only while the user's Basic/RecoverPreview is on; over a program tree of its own with a simulated
// recorder.
#include "mainwindowfixture.h"

#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "mainwindow/mainwidget.h"

#include <QCoreApplication>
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
    return {p->state, p->playState, p->displayKind, p->deviceId, p->channel};
}

} // namespace

class TestPreviewWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingOff();
    void settingOn();
    void secondWindowAfterAPlayingOne();

private:
    CMainWidget *MakeWindow(bool recover);
    static void Close(CMainWidget *w);
    QString File() const { return m_tree->Root() + QStringLiteral("/User/admin/preview.xml"); }
    void WriteLayout();
    QByteArray ReadLayout() const;

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<CMainWindowTree> m_tree;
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

CMainWidget *TestPreviewWindow::MakeWindow(bool recover)
{
    m_tree.reset(new CMainWindowTree);
    m_tree->Login(QStringLiteral("admin"), 0,
                  {{11, QStringLiteral("Gate"), m_sim->DeviceAddress("gate"), m_sim->DevicePort("gate")}});
    CDataManager::GetInstance()->m_settings.recoverPreview = recover;
    WriteLayout();
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = w;
    w->show();
    return w;
}

void TestPreviewWindow::Close(CMainWidget *w)
{
    w->CloseAllWork();
    g_MainWidget = nullptr;
    delete w;
}

void TestPreviewWindow::WriteLayout()
{
    QFile f(File());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(kLayout);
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
    QTRY_VERIFY_WITH_TIMEOUT(Pane(2).state == 1 && Pane(2).playState == 1, 30000);
    QCOMPARE(Pane(2).displayKind, 1);
    QCOMPARE(Pane(2).deviceId, 11);
    QCOMPARE(Pane(2).channel, 1);

    // The application quits: the file is written again, from the panes as they are now.
    QFile::remove(File());
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(ReadLayout(), QByteArray(kLayout).replace("\n<monitor", "\n    <monitor")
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
    QTRY_VERIFY_WITH_TIMEOUT(Pane(2).state == 1, 30000);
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

QTEST_MAIN(TestPreviewWindow)
#include "tst_previewwindow.moc"
