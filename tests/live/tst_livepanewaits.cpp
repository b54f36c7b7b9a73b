// A live pane waiting for its device, on the live page against simulated Rowan recorders logged in through the real
// hub: what it asks of the device while its opens fail (a pause that grows from 2 s, not one open a second), and
// when it waits no longer (the user closed it or gave it another channel before the login answered, its device was
// deleted); what it shows while its device is not logged in (its channel's title and why it waits, as that changes)
// until it plays; and that what a waiting pane says fits inside it.
#include "devicehandlerig.h"
#include "devicehandlewords.h"
#include "../statewait.h"

#include "core/initlanguage.h"
#include "data/channelnaming.h"
#include "data/datamanager.h"
#include "hub/logicmdl.h"
#include "live/displaywidget.h"

#include <qmylabel.h>

#include <QLoggingCategory>
#include <QtTest>

#include <memory>

namespace {

enum { kGate = DeviceHandleRig::Gate, kYard = DeviceHandleRig::Yard, kDock = DeviceHandleRig::Dock,
       kAway = DeviceHandleRig::Away };

bool ShowsChannel(QWidget *pane, int channel)
{
    return devsim::StripesIn(pane->grab().toImage()) == channel + 1;
}

QString Words(const QString &key)
{
    return CInitLanguage::Translate(key);
}

// When the answer to the close of what a pane played is handled, against the steps of the user's open of a channel of
// a device that is not logged in, in that pane: the open posts the close first, then the pane takes the channel and
// waits (its title and words told at once), then the login is asked.
enum CloseAnswered { NoClose, BeforeThePaneWaits, BeforeTheLoginIsAsked, AfterTheOpen, AfterTheLoginsAnswer };

// Makes one of those orders happen, whatever the machine's load: the controller's records pass through here on their
// way to the hub, and the close is held, or waited for, at the step the order names.
class CloseOrder
{
public:
    CloseOrder(DeviceHandleRig &rig, int when)
        : m_rig(rig), m_when(when)
    {
        if (when != NoClose)
            CDeviceHandle::GetInstance()->SetPoster([this](const MdlMessage &record) { Pass(record); });
    }
    ~CloseOrder()
    {
        CDeviceHandle::GetInstance()->SetPoster(&DeviceHandleRig::PostAndLog);
        PostHeld();
    }

    // Once the open has returned; false when the order did not happen as named.
    bool AfterOpen()
    {
        switch (m_when) {
        case AfterTheLoginsAnswer:
            if (!DeviceHandleRig::WaitFor([this] { return !m_rig.Records(RigEvent::Handled, 202).isEmpty(); },
                                          StateWait::kMs) ||
                !m_rig.Records(RigEvent::Handled, 152).isEmpty())
                return false;
            return PostHeld() == 1;
        case AfterTheOpen:
            return m_rig.Records(RigEvent::Handled, 152).isEmpty() && PostHeld() == 1;
        case NoClose:
            return true;
        default:
            return m_ordered;
        }
    }

private:
    void Pass(const MdlMessage &record)
    {
        if (record.code == 152 && record.kind == MDL_KIND_REQUEST) {
            if (m_when == BeforeThePaneWaits) {
                DeviceHandleRig::PostAndLog(record);
                m_ordered = CloseHandled();
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_held.push_back(record);
            }
            return;
        }
        if (record.code == 202 && m_when == BeforeTheLoginIsAsked)
            m_ordered = PostHeld() == 1 && CloseHandled();
        DeviceHandleRig::PostAndLog(record);
    }

    int PostHeld()
    {
        std::vector<MdlMessage> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held.swap(m_held);
        }
        for (const MdlMessage &record : held)
            DeviceHandleRig::PostAndLog(record);
        return int(held.size());
    }

    // On the open's own thread, in the middle of the open: waits for the result loop to have handled the close's
    // answer without running this thread's events, so that what that answer sent the page reaches it after what the
    // open tells it at once.
    bool CloseHandled()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_rig.Records(RigEvent::Handled, 152).isEmpty()) {
            if (waited.elapsed() > StateWait::kMs)
                return false;
            QThread::msleep(2);
        }
        return true;
    }

    DeviceHandleRig &m_rig;
    const int m_when;
    std::atomic<bool> m_ordered{false};
    std::mutex m_mutex;
    std::vector<MdlMessage> m_held;
};

} // namespace

class TestLivePaneWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void failedOpensBackOff_data();
    void failedOpensBackOff();
    void paneLeftBeforeTheLoginIsNotReopened_data();
    void paneLeftBeforeTheLoginIsNotReopened();
    void waitingPaneSaysWhy_data();
    void waitingPaneSaysWhy();
    void lostDevicesPaneSaysWhy();
    void waitingMessageFitsThePane_data();
    void waitingMessageFitsThePane();
    // Deletes the recorder that never answers: last.
    void deletedDevicesPaneStopsWaiting();

private:
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_page->Grid()->GetHWND(i)); }
    // The opens (160) posted for a pane so far.
    int OpensOf(int pane)
    {
        int n = 0;
        for (const MdlMessage &m : m_rig.Posted(160))
            n += m.param[8] == pane;
        return n;
    }

    // The pane's title and words on the page and in its picture label, and its record: it keeps the channel and waits.
    bool ShowsWait(int pane, int device, int channel, const QString &words);
    // The relays reach the page as the main window's connections take them (queued from the result loop).
    static void ProbeAndRelay(const char *relay, const QVariantList &args);
    static std::atomic<bool> s_relay;
    static CDisplayWidget *s_page;

    DeviceHandleRig m_rig;
    std::unique_ptr<CDisplayWidget> m_page;
};

std::atomic<bool> TestLivePaneWaits::s_relay{false};
CDisplayWidget *TestLivePaneWaits::s_page = nullptr;

void TestLivePaneWaits::ProbeAndRelay(const char *relay, const QVariantList &args)
{
    DeviceHandleRig::Probe(relay, args);
    if (!s_relay || !s_page)
        return;
    const QByteArray name(relay);
    const int pane = args.value(0).toInt();
    const int kind = args.value(1).toInt();
    const QString text = args.value(2).toString();
    if (name == "ResetWnd" && kind == 0)
        QMetaObject::invokeMethod(s_page, [pane] { s_page->slot_resetWnd(pane); });
    else if (name == "SetWndMessage")
        QMetaObject::invokeMethod(s_page, [pane, kind, text] { s_page->slot_SetMessage(pane, kind, text); });
    else if (name == "SetWndTitle")
        QMetaObject::invokeMethod(s_page, [pane, kind, text] { s_page->slot_SetWindTitle(pane, kind, text); });
    else if (name == "StartReconnectTimer")
        QMetaObject::invokeMethod(s_page, [] { s_page->slot_startReconnectTimer(); });
}

bool TestLivePaneWaits::ShowsWait(int pane, int device, int channel, const QString &words)
{
    const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(pane);
    const QString title = m_page->PaneTitle(pane);
    return v.state == 1 && v.deviceId == device && v.channel == channel && v.reconnecting == 1 &&
           m_page->PaneMessage(pane) == words &&
           static_cast<QMyLabel *>(m_page->Grid()->GetHWND(pane))->MessageText() == words && !title.isEmpty() &&
           title == v.title && title.endsWith(QStringLiteral(":%1").arg(ChannelNaming::Text(device, channel)));
}

void TestLivePaneWaits::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_page.reset(new CDisplayWidget);
    m_page->SetPoster(&DeviceHandleRig::PostAndLog);
    s_page = m_page.get();
    CMainWidget::SetRelayProbe(&TestLivePaneWaits::ProbeAndRelay);
    m_page->resize(800, 600);
    m_page->show();
}

void TestLivePaneWaits::cleanupTestCase()
{
    s_relay = false;
    CMainWidget::SetRelayProbe(&DeviceHandleRig::Probe);
    s_page = nullptr;
    m_page.reset();
    m_rig.Stop();
}

void TestLivePaneWaits::init()
{
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
}

void TestLivePaneWaits::cleanup()
{
    s_relay = false;
    if (!m_rig.loop)
        m_rig.StartLoop();
    QVERIFY(m_rig.sim->CommandOk(QStringLiteral("busy gate stream 0")));
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.CloseAllPanes());
}

void TestLivePaneWaits::failedOpensBackOff_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("busy");
    QTest::newRow("the recorder answers Busy") << 0 << true;
    QTest::newRow("a channel the recorder does not have") << 7 << false;
}

// A live pane whose open fails keeps waiting, with its channel's title, and the reconnect timer tries it again after
// 2 s, then 4 s, ...: in 9 s at most 3 opens (not one a second). Once the recorder takes the stream again the pane plays.
void TestLivePaneWaits::failedOpensBackOff()
{
    QFETCH(int, channel);
    QFETCH(bool, busy);
    if (busy)
        QVERIFY(m_rig.sim->CommandOk(QStringLiteral("busy gate stream 1000")));
    // From before the open: its failure's answer, which starts the first pause, comes later.
    QElapsedTimer failed;
    failed.start();
    s_relay = true;
    QVERIFY(m_rig.OpenAndWait(kGate, channel, 0, 1) != 0);
    QCOMPARE(DeviceHandleRig::Live(0).reconnecting, 1);
    // It waits with its channel's title, though nothing played in it before.
    const QString title = DeviceHandleRig::Live(0).title;
    QVERIFY2(title.endsWith(QStringLiteral(":%1").arg(ChannelNaming::Text(kGate, channel))), qPrintable(title));
    QVERIFY2(DeviceHandleRig::WaitFor([&] { return m_page->PaneTitle(0) == title; }), qPrintable(m_page->PaneTitle(0)));
    m_page->slot_startReconnectTimer();

    // When each retry was posted, from the first failure's answer.
    const int first = OpensOf(0); // the user's own open
    QList<qint64> retries;
    DeviceHandleRig::WaitFor([&] {
        while (OpensOf(0) - first > retries.size())
            retries << failed.elapsed();
        return failed.elapsed() >= 9000;
    }, 20000);
    QVERIFY2(retries.size() <= 3, qPrintable(QStringLiteral("%1 opens in 9 s, at %2 ms")
                                                 .arg(retries.size())
                                                 .arg(QStringList([&] {
                                                          QStringList l;
                                                          for (qint64 t : retries)
                                                              l << QString::number(t);
                                                          return l;
                                                      }()).join(QLatin1Char(' ')))));
    QVERIFY(!retries.isEmpty());
    // Each retry at least its pause after the one before (2 s, then 4 s, ...), counted from the failure's answer.
    qint64 last = 0;
    qint64 pause = CDeviceHandle::FirstOpenPauseMs;
    for (qint64 t : retries) {
        QVERIFY2(t - last >= pause,
                 qPrintable(QStringLiteral("%1 ms after the last, pause %2 ms").arg(t - last).arg(pause)));
        pause *= 2;
        last = t;
    }
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).reconnecting, 1);
    QVERIFY(m_page->IsReconnectTimerActive());
    if (!busy)
        return;

    QVERIFY(m_rig.sim->CommandOk(QStringLiteral("busy gate stream 0")));
    // The pause now running is 8 s at most.
    QVERIFY(DeviceHandleRig::WaitFor([this] {
        return DeviceHandleRig::Live(0).reconnecting == 0 && ShowsChannel(Pane(0), 0);
    }, 20000));
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsReconnectTimerActive(); }, 3000));
}

void TestLivePaneWaits::paneLeftBeforeTheLoginIsNotReopened_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("device"); // a recorder the pane's open logs in
    QTest::newRow("closed by the user") << true << int(kYard);
    QTest::newRow("given another channel") << false << int(kDock);
}

// A pane waits for a recorder that is not logged in; before the login's answer is handled the user closes the pane
// or opens another channel in it. The login's answer does not bring the recorder's channel back into the pane.
void TestLivePaneWaits::paneLeftBeforeTheLoginIsNotReopened()
{
    QFETCH(bool, closed);
    QFETCH(int, device);
    // The login queue's pass in Start logs in every recorder that answers: the device is logged out and added again
    // as the device list does, so that only the pane's own login asks for it (nothing steps the queue here).
    CDeviceHandle::GetInstance()->LogoutDevice(device);
    WAIT_VERIFY(CDataManager::GetInstance()->GetLoginState(device) != 2);
    CDeviceHandle::GetInstance()->AddDevice(device);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(CDataManager::GetInstance()->GetLoginState(device) != 2);
    m_rig.Clear();
    m_rig.StopLoop(); // the login's answer waits in the inbox
    CDeviceHandle::GetInstance()->OpenVideo(device, 0, 1, 2, 1);
    QCOMPARE(DeviceHandleRig::Live(2).reconnecting, 1);
    QCOMPARE(DeviceHandleRig::Live(2).deviceId, device);
    if (closed)
        CDeviceHandle::GetInstance()->CloseVideo(2, 1);
    else
        CDeviceHandle::GetInstance()->OpenVideo(kGate, 1, 1, 2, 1);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return CDataManager::GetInstance()->GetLoginState(device) == 2; }));
    m_rig.StartLoop();
    QVERIFY(m_rig.WaitSettled());

    for (const MdlMessage &m : m_rig.Posted(160))
        QVERIFY2(m.param[MDL_PARAM_DEVICE] != device, "the recorder's channel was opened again");
    const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(2);
    if (closed) {
        QCOMPARE(v.state, 0);
        QCOMPARE(v.deviceId, 0);
    } else {
        QCOMPARE(v.deviceId, int(kGate));
        QCOMPARE(v.channel, 1);
        QVERIFY(DeviceHandleRig::WaitFor([this] { return ShowsChannel(Pane(2), 1); }));
    }
    QCOMPARE(v.reconnecting, 0);
}

void TestLivePaneWaits::waitingPaneSaysWhy_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("refusal"); // what the recorder does: "silent", "password", or nothing listens
    QTest::addColumn<int>("closeAnswered"); // the pane played another channel, whose close is answered then
    QTest::addColumn<QString>("key");
    const QString noAnswer = QStringLiteral("Tip.Waiting for the device:No answer");
    const QString password = QStringLiteral("Tip.Waiting for the device:Wrong user name or password");
    const QString refused = QStringLiteral("Tip.Waiting for the device:Connection refused");
    const struct
    {
        int when;
        const char *pane;
    } orders[] = {
        {NoClose, "in an empty pane"},
        {BeforeThePaneWaits, "in a pane that played, its close answered before the pane waits"},
        {BeforeTheLoginIsAsked, "in a pane that played, its close answered before the login is asked"},
        {AfterTheOpen, "in a pane that played, its close answered after the open"},
        {AfterTheLoginsAnswer, "in a pane that played, its close answered after the login's answer"},
    };
    for (const auto &order : orders) {
        QTest::addRow("takes the connection, never answers, %s", order.pane) << int(kYard) << "silent" << order.when
                                                                               << noAnswer;
        QTest::addRow("refuses the password, %s", order.pane) << int(kDock) << "password" << order.when << password;
        QTest::addRow("nothing listens, %s", order.pane) << int(kAway) << QString() << order.when << refused;
    }
}

// A pane is opened on a recorder that is not logged in, in an empty pane or one that played another channel, whose
// close is answered at each step of the open (a row each): it keeps the channel and its title and says, in the
// language file's words, that it waits for the device and why, once the login's answer tells it. The recorder back,
// the pane plays.
void TestLivePaneWaits::waitingPaneSaysWhy()
{
    QFETCH(int, device);
    QFETCH(QString, refusal);
    QFETCH(int, closeAnswered);
    QFETCH(QString, key);
    const bool replaces = closeAnswered != NoClose;
    const devicehandlewords::EnglishWords english;
    QVERIFY(english.ok);
    const QString name = device == kYard ? QStringLiteral("yard") : QStringLiteral("dock");
    struct Restore
    {
        CDevsimFixture *sim;
        QString name, refusal;
        bool Now()
        {
            const QString what = refusal;
            refusal.clear();
            if (what == QLatin1String("silent"))
                return sim->Back(name);
            return what != QLatin1String("password") || sim->SetPassword(name, QStringLiteral("good"));
        }
        ~Restore() { Now(); }
    } restore{m_rig.sim.get(), name, refusal};
    if (!refusal.isEmpty()) {
        QVERIFY(refusal == QLatin1String("silent") ? m_rig.sim->Silent(name)
                                                   : m_rig.sim->SetPassword(name, QStringLiteral("other")));
        // Logged out and added again, as the device list does: only the pane's open asks for its login.
        CDeviceHandle::GetInstance()->LogoutDevice(device);
        WAIT_VERIFY(CDataManager::GetInstance()->GetLoginState(device) != 2);
        CDeviceHandle::GetInstance()->AddDevice(device);
        QVERIFY(m_rig.WaitSettled());
    }
    s_relay = true;
    const int pane = 1;
    if (replaces) {
        QCOMPARE(m_rig.OpenAndWait(kGate, 0, pane, 1), 0);
        QVERIFY(DeviceHandleRig::WaitFor([this] { return ShowsChannel(Pane(pane), 0); }));
    }
    m_rig.Clear();
    {
        CloseOrder order(m_rig, closeAnswered);
        CDeviceHandle::GetInstance()->OpenVideo(device, 1, 1, pane, 1);
        QVERIFY2(order.AfterOpen(), "the close was not answered in the order the row names");
    }
    QVERIFY(DeviceHandleRig::WaitFor([&] { return !m_rig.Records(RigEvent::Dispatched, 202).isEmpty(); }));
    QVERIFY(m_rig.WaitSettled());
    const auto shown = [&] {
        return QStringLiteral("title \"%1\", words \"%2\"").arg(m_page->PaneTitle(pane), m_page->PaneMessage(pane));
    };
    QVERIFY2(DeviceHandleRig::WaitFor([&] { return ShowsWait(pane, device, 1, Words(key)); }), qPrintable(shown()));
    // And so it stays once every answer asked for has reached the page.
    QVERIFY(m_rig.WaitSettled());
    QCoreApplication::processEvents();
    QVERIFY2(ShowsWait(pane, device, 1, Words(key)), qPrintable(shown()));
    if (refusal.isEmpty())
        return; // nothing comes back on that address

    QVERIFY(restore.Now());
    QVERIFY(m_rig.LogIn(device));
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        return DeviceHandleRig::Live(pane).reconnecting == 0 && ShowsChannel(Pane(pane), 1);
    }));
    QVERIFY(DeviceHandleRig::WaitFor([&] { return m_page->PaneMessage(pane).isEmpty(); }));
    QVERIFY(m_page->PaneTitle(pane).endsWith(QStringLiteral(":%1").arg(ChannelNaming::Text(device, 1))));
}

// A pane plays a recorder that goes silent: from the loss it keeps its channel and title and says the connection was
// lost; once the login queue has tried the recorder, that it does not answer. The recorder back, the pane plays.
void TestLivePaneWaits::lostDevicesPaneSaysWhy()
{
    const devicehandlewords::EnglishWords english;
    QVERIFY(english.ok);
    struct Back
    {
        CDevsimFixture *sim;
        ~Back() { sim->Back(QStringLiteral("yard")); }
    } back{m_rig.sim.get()};
    s_relay = true;
    const int pane = 2;
    QCOMPARE(m_rig.OpenAndWait(kYard, 1, pane, 1), 0);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return ShowsChannel(Pane(pane), 1); }));
    QVERIFY(m_rig.sim->Silent(QStringLiteral("yard")));
    const QString lost = Words(QStringLiteral("Tip.Waiting for the device:Connection lost"));
    QVERIFY2(DeviceHandleRig::WaitFor([&] { return ShowsWait(pane, kYard, 1, lost); }),
             qPrintable(QStringLiteral("title \"%1\", words \"%2\"")
                            .arg(m_page->PaneTitle(pane), m_page->PaneMessage(pane))));

    // The queue's attempt (stepped here) is not answered.
    CLogicMdl *hub = CAppContext::GetInstance()->GetLogicMdl();
    auto *login = static_cast<CLoginDeviceMdl *>(hub->Module(MDL_MODULE_LOGIN));
    const QString noAnswer = Words(QStringLiteral("Tip.Waiting for the device:No answer"));
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        login->LoginQueueStep();
        return DeviceHandleRig::WaitFor([&] { return ShowsWait(pane, kYard, 1, noAnswer); }, 1000);
    }));

    QVERIFY(m_rig.sim->Back(QStringLiteral("yard")));
    QVERIFY(m_rig.LogIn(kYard));
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        return DeviceHandleRig::Live(pane).reconnecting == 0 && ShowsChannel(Pane(pane), 1);
    }));
    QVERIFY(DeviceHandleRig::WaitFor([&] { return m_page->PaneMessage(pane).isEmpty(); }));
}

void TestLivePaneWaits::waitingMessageFitsThePane_data()
{
    QTest::addColumn<int>("panes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("seconds"); // the pause the message tells; 0 none
    QTest::addColumn<bool>("whole");  // the text is to be shown whole, else cut at an ellipsis
    // The live page's room in the main window at its default 1010 x 700.
    for (int panes : {4, 16, 64}) {
        QTest::addRow("%d panes, waiting for the device's login", panes)
            << panes << "Tip.Waiting for the device to log in" << 0 << true;
        QTest::addRow("%d panes, busy, tried again in 32 s", panes)
            << panes << "Tip.The device refused the stream as busy. Tried again in" << 32 << true;
        QTest::addRow("%d panes, no answer, tried again in 32 s", panes)
            << panes << "Tip.The device does not answer. Tried again in" << 32 << true;
        for (const char *reason : {"No answer", "Wrong user name or password", "Connection refused", "Busy",
                                   "Login failed", "Connection lost"})
            QTest::addRow("%d panes, waiting for the device: %s", panes, reason)
                << panes << QStringLiteral("Tip.Waiting for the device:%1").arg(QLatin1String(reason)) << 0 << true;
    }
    // Far more than a pane holds: cut, not drawn beyond it.
    QTest::addRow("64 panes, a message longer than the pane") << 64 << "Tip.Open failed. Tried again in" << 0 << false;
}

// The message of a waiting pane, in the language file's words, is drawn wrapped inside the pane's picture (at an
// eighth of its height, as the pane draws it) in the layouts where panes are smallest at the window's default size:
// whole where it fits, else its beginning to an ellipsis, never beyond the pane.
void TestLivePaneWaits::waitingMessageFitsThePane()
{
    QFETCH(int, panes);
    QFETCH(QString, key);
    QFETCH(int, seconds);
    QFETCH(bool, whole);
    const devicehandlewords::EnglishWords english;
    QVERIFY(english.ok);
    QString text = CInitLanguage::Translate(key);
    QVERIFY2(text != key, qPrintable(key));
    if (key == QLatin1String("Tip.Open failed. Tried again in"))
        text = text.arg(Words(QStringLiteral("Tip.Capture error:The path is too long!")).repeated(3)).arg(32);
    else if (seconds > 0)
        text = text.arg(seconds);

    m_page->setPageNum(panes);
    m_page->resize(736, 572);
    const int pane = panes - 1;
    const int columns = panes == 64 ? 8 : panes == 16 ? 4 : 2;
    QVERIFY(DeviceHandleRig::WaitFor([&] { return Pane(pane)->isVisible() && Pane(pane)->width() <= 736 / columns; }));
    m_page->slot_SetMessage(pane, 0, text);
    QCOMPARE(m_page->PaneMessage(pane), text);
    auto *label = static_cast<QMyLabel *>(Pane(pane));
    QCOMPARE(label->MessageText(), text);
    const QString shown = label->ShownMessage();
    QFont font = Pane(pane)->font();
    font.setPixelSize(qMax(1, Pane(pane)->height() / 8));
    const QRect room = Pane(pane)->rect();
    const QRect drawn = QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, shown);
    qInfo("pane %dx%d, message %dx%d: %s", room.width(), room.height(), drawn.width(), drawn.height(),
          qPrintable(shown));
    QVERIFY2(room.contains(drawn), qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                                  .arg(drawn.width()).arg(drawn.height())
                                                  .arg(room.width()).arg(room.height())));
    if (whole) {
        QCOMPARE(shown, text);
    } else {
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 10, qPrintable(shown));
        QVERIFY(text.startsWith(shown.left(shown.size() - 1)));
    }
    m_page->slot_resetWnd(pane);
    m_page->setPageNum(4);
    m_page->resize(800, 600);
}

// A pane waits for a recorder that never logged in; the recorder is deleted (the store first, then the controller,
// as the main window does): the pane goes empty, waits no longer, and the reconnect timer stops.
void TestLivePaneWaits::deletedDevicesPaneStopsWaiting()
{
    CDeviceHandle::GetInstance()->OpenVideo(kAway, 0, 1, 3, 1);
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);
    m_page->slot_startReconnectTimer();
    QVERIFY(m_page->IsReconnectTimerActive());

    CDataManager::GetInstance()->DeleteDevice(kAway);
    CDeviceHandle::GetInstance()->DeleteDevice(kAway);
    const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(3);
    QCOMPARE(v.state, 0);
    QCOMPARE(v.deviceId, 0);
    QCOMPARE(v.reconnecting, 0);
    bool reset = false;
    for (const QVariantList &args : m_rig.Relays(QStringLiteral("ResetWnd")))
        reset = reset || (args.value(0).toInt() == 3 && args.value(1).toInt() == 0);
    QVERIFY(reset);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsReconnectTimerActive(); }, 3000));
}

QTEST_MAIN(TestLivePaneWaits)
#include "tst_livepanewaits.moc"
