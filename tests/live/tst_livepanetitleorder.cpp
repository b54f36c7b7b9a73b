// A live pane's title against the order its relays reach the live page, through the real hub and a simulated Rowan
// recorder: a pane opened on a logged-in recorder is given, before the title of that open reaches the page, the
// channel of a device that is not logged in (it waits, its title told at once). The open's title, sent from the
// result loop for what the pane showed before, arrives before the other open, between the record and the relay while
// the other open runs, or not at all (its answer read after the other open): a row each, made to happen whatever the
// machine's load. The pane shows the title of the channel its record holds at every moment after the other open.
#include "devicehandlerig.h"
#include "../statewait.h"

#include "live/displaywidget.h"

#include <QLoggingCategory>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

enum { kGate = DeviceHandleRig::Gate, kAway = DeviceHandleRig::Away };
constexpr int kPane = 1;

// When the title of the open on the recorder reaches the page, against the other open.
enum TitleArrives {
    BeforeTheOtherOpen,
    // Its answer read and the pane's record given the title before the other open; the relay sent after it.
    AfterTheOtherOpen,
    // Its answer read after the other open: the open is stale and tells no title.
    NotAtAll
};

} // namespace

class TestLivePaneTitleOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void paneShowsItsRecordsTitle_data();
    void paneShowsItsRecordsTitle();

private:
    // The relays reach the page as the main window's connections take them: at once from the window's thread,
    // queued from the result loop. The first title for the pane from the result loop is held there while asked.
    static void ProbeAndRelay(const char *relay, const QVariantList &args);
    static QString RecordTitle(int pane) { return DeviceHandleRig::Live(pane).title; }

    static CDisplayWidget *s_page;
    static std::mutex s_mutex;
    static std::condition_variable s_released;
    static bool s_holdAsked;  // the next title for the pane from the result loop is held
    static bool s_held;       // it is held now
    static bool s_release;    // let it go
    static QString s_heldTitle;
    // What the page showed right after the held title reached it.
    static std::atomic<bool> s_heldShown;
    static QString s_shownAfterHeld;

    DeviceHandleRig m_rig;
    std::unique_ptr<CDisplayWidget> m_page;
};

CDisplayWidget *TestLivePaneTitleOrder::s_page = nullptr;
std::mutex TestLivePaneTitleOrder::s_mutex;
std::condition_variable TestLivePaneTitleOrder::s_released;
bool TestLivePaneTitleOrder::s_holdAsked = false;
bool TestLivePaneTitleOrder::s_held = false;
bool TestLivePaneTitleOrder::s_release = false;
QString TestLivePaneTitleOrder::s_heldTitle;
std::atomic<bool> TestLivePaneTitleOrder::s_heldShown{false};
QString TestLivePaneTitleOrder::s_shownAfterHeld;

void TestLivePaneTitleOrder::ProbeAndRelay(const char *relay, const QVariantList &args)
{
    DeviceHandleRig::Probe(relay, args);
    if (!s_page)
        return;
    const QByteArray name(relay);
    const int pane = args.value(0).toInt();
    const int kind = args.value(1).toInt();
    const QString text = args.value(2).toString();
    if (name == "ResetWnd" && kind == 0) {
        QMetaObject::invokeMethod(s_page, [pane] { s_page->slot_resetWnd(pane); });
    } else if (name == "SetWndMessage") {
        QMetaObject::invokeMethod(s_page, [pane, kind, text] { s_page->slot_SetMessage(pane, kind, text); });
    } else if (name == "SetWndTitle") {
        bool held = false;
        if (pane == kPane && kind == 0 && QThread::currentThread() != s_page->thread()) {
            std::unique_lock<std::mutex> lock(s_mutex);
            if (s_holdAsked) {
                s_holdAsked = false;
                s_held = held = true;
                s_heldTitle = text;
                s_released.wait(lock, [] { return s_release; });
            }
        }
        QMetaObject::invokeMethod(s_page, [pane, kind, text, held] {
            s_page->slot_SetWindTitle(pane, kind, text);
            if (held) {
                s_shownAfterHeld = s_page->PaneTitle(pane);
                s_heldShown = true;
            }
        });
    }
}

void TestLivePaneTitleOrder::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_page.reset(new CDisplayWidget);
    m_page->SetPoster(&DeviceHandleRig::PostAndLog);
    s_page = m_page.get();
    CMainWidget::SetRelayProbe(&TestLivePaneTitleOrder::ProbeAndRelay);
    m_page->resize(800, 600);
    m_page->show();
}

void TestLivePaneTitleOrder::cleanupTestCase()
{
    CMainWidget::SetRelayProbe(&DeviceHandleRig::Probe);
    s_page = nullptr;
    m_page.reset();
    m_rig.Stop();
}

void TestLivePaneTitleOrder::init()
{
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
    std::lock_guard<std::mutex> lock(s_mutex);
    s_holdAsked = s_held = s_release = false;
    s_heldTitle.clear();
    s_heldShown = false;
    s_shownAfterHeld.clear();
}

void TestLivePaneTitleOrder::cleanup()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_holdAsked = false;
        s_release = true;
    }
    s_released.notify_all();
    if (!m_rig.loop)
        m_rig.StartLoop();
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.CloseAllPanes());
}

void TestLivePaneTitleOrder::paneShowsItsRecordsTitle_data()
{
    QTest::addColumn<int>("arrives");
    QTest::newRow("the open's title arrives before the other open") << int(BeforeTheOtherOpen);
    QTest::newRow("the open's title arrives after the other open") << int(AfterTheOtherOpen);
    QTest::newRow("the open's answer is read after the other open") << int(NotAtAll);
}

void TestLivePaneTitleOrder::paneShowsItsRecordsTitle()
{
    QFETCH(int, arrives);
    QVERIFY(CDataManager::GetInstance()->GetLoginState(kGate) == 2);
    QVERIFY(CDataManager::GetInstance()->GetLoginState(kAway) != 2);
    auto *controller = CDeviceHandle::GetInstance();
    QString gateTitle;

    switch (arrives) {
    case BeforeTheOtherOpen:
        QCOMPARE(m_rig.OpenAndWait(kGate, 0, kPane, 1), 0);
        gateTitle = RecordTitle(kPane);
        QVERIFY2(DeviceHandleRig::WaitFor([&] { return m_page->PaneTitle(kPane) == gateTitle; }),
                 qPrintable(m_page->PaneTitle(kPane)));
        controller->OpenVideo(kAway, 0, 1, kPane, 1);
        break;
    case AfterTheOtherOpen: {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_holdAsked = true;
        }
        controller->OpenVideo(kGate, 0, 1, kPane, 1);
        QVERIFY2(DeviceHandleRig::WaitFor([] {
                     std::lock_guard<std::mutex> lock(s_mutex);
                     return s_held;
                 }, StateWait::kMs),
                 "the open's title was not sent");
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            gateTitle = s_heldTitle;
        }
        controller->OpenVideo(kAway, 0, 1, kPane, 1);
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_release = true;
        }
        s_released.notify_all();
        QVERIFY2(DeviceHandleRig::WaitFor([] { return s_heldShown.load(); }, StateWait::kMs),
                 "the open's title did not reach the page");
        break;
    }
    case NotAtAll:
        m_rig.StopLoop(); // the open's answer waits in the inbox
        controller->OpenVideo(kGate, 0, 1, kPane, 1);
        QVERIFY(DeviceHandleRig::WaitFor([] { return CAppContext::GetInstance()->UiMessageCount() > 0; },
                                         StateWait::kMs));
        controller->OpenVideo(kAway, 0, 1, kPane, 1);
        m_rig.StartLoop();
        break;
    }

    // The pane waits for the device that is not logged in, with that channel's title.
    const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(kPane);
    QCOMPARE(v.deviceId, int(kAway));
    QCOMPARE(v.reconnecting, 1);
    QVERIFY(!v.title.isEmpty());
    QVERIFY2(v.title != gateTitle, qPrintable(v.title));
    if (arrives == AfterTheOtherOpen)
        QCOMPARE(s_shownAfterHeld, v.title);
    QVERIFY(m_rig.WaitSettled());
    QCoreApplication::processEvents();
    QCOMPARE(m_page->PaneTitle(kPane), RecordTitle(kPane));
    QCOMPARE(RecordTitle(kPane), v.title);
}

QTEST_MAIN(TestLivePaneTitleOrder)
#include "tst_livepanetitleorder.moc"
