// Device logins through the whole program: a simulated recorder added or
// edited with a wrong password, retried by the login module's own thread, is
// told once, with its reason, in the system notices, the rolling bar and the
// operation log; a recorder and a camera that log in are told once each.
#include "mainwindowfixture.h"
#include "noticekit.h"
#include "windowguard.h"

#include "alarms/alarmnoticebar.h"
#include "alarms/alarmnoticewidget.h"
#include "alarms/noticering.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/logdatabase.h"
#include "devsimfixture.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <QRegularExpression>
#include <QtTest>

#include <vector>

namespace {

const int kWait = StateWait::kMs;
// How soon a refusal is to be told after the add or the edit.
const int kTellWithin = 10000;

QString LoggedIn(const QString &name)
{
    return DeviceLabel(name) + CInitLanguage::Translate(QStringLiteral("Tip.Login success"));
}

// Notices of the bar with this text after their time ("hh:mm:ss ").
int RingItems(CAlarmNoticeBar *bar, const QString &text)
{
    static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.*)$"));
    int n = 0;
    for (int i = 0; i < bar->Ring().Count(); ++i)
        if (const NoticeItem *item = bar->Ring().Item(i)) {
            const QRegularExpressionMatch m = timed.match(QString::fromUtf8(item->text));
            n += m.hasMatch() && m.captured(1) == text;
        }
    return n;
}

int LoggedLines(const QString &text)
{
    OperatorLogQuery q;
    q.start = 0;
    q.end = 4000000000LL;
    q.limit = 200;
    std::vector<OperatorLogEntry> out(200);
    std::vector<AlarmPoolRecord> records(200);
    for (size_t i = 0; i < out.size(); ++i)
        out[i].record = &records[i];
    q.out = out.data();
    const int found = CDataManager::GetInstance()->m_logDb.SearchOperatorLog(q);
    int n = 0;
    for (int i = 0; i < found; ++i)
        n += QString::fromUtf8(out[size_t(i)].text) == text;
    return n;
}

DEVICE_INFO NewDevice(CDevsimFixture &sim, const QString &name, int factory, const char *password)
{
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, qPrintable(name));
    DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, qPrintable(sim.DeviceAddress(name)));
    d.Port = sim.DevicePort(name);
    DEVICE_INFO::SetText(d.UserName, sizeof d.UserName, "admin");
    DEVICE_INFO::SetText(d.PassWord, sizeof d.PassWord, password);
    d.DevFac = factory;
    d.DevType = 1;
    d.TotalChannel = 2;
    d.OrgID = 1;
    return d;
}

DEVICE_INFO StoredCopy(int id)
{
    DEVICE_INFO copy;
    copy.Clear();
    if (DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(id)) {
        copy = *d;
        d->Release();
    }
    copy.RefCount = 0;
    return copy;
}

// The program tree, the window with its notices on the system category, and the operation log.
struct Program
{
    CMainWindowTree tree;
    WindowGuard guard;
    CAlarmNoticeWidget *notices = nullptr;
    CAlarmNoticeBar *bar = nullptr;

    bool Open(const QList<FixtureDevice> &devices)
    {
        tree.Login(QStringLiteral("admin"), 0, devices);
        guard.w = new CMainWidget(CLanguageManage::GetInstance());
        CDataManager *dm = CDataManager::GetInstance();
        if (!dm->m_logDb.Open(tree.Bin()))
            return false;
        dm->m_logDb.CreateTables();
        notices = guard.w->findChild<CAlarmNoticeWidget *>();
        bar = guard.w->findChild<CAlarmNoticeBar *>(QStringLiteral("m_alarmNoticeBar"));
        if (!notices || !bar)
            return false;
        notices->slot_ChangeBtnSelect(4);
        return true;
    }
    void Close()
    {
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_logDb.StopPurgeThread();
        dm->m_logDb.Close();
        ::Close(guard);
    }
};

} // namespace

class TestLoginNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }

    void refusalToldOnce_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<int>("factory");
        QTest::addColumn<bool>("edited");
        QTest::newRow("Rowan recorder added") << "rowan" << 0 << false;
        QTest::newRow("Larch recorder added") << "larch" << 4 << false;
        QTest::newRow("Rowan recorder edited") << "rowan" << 0 << true;
        QTest::newRow("Larch recorder edited") << "larch" << 4 << true;
    }

    // A recorder added (or a logged-in one edited) with a wrong password:
    // its reason reaches the system notices, the bar and the operation log
    // within 10 s, and the login thread's retry adds no second line.
    void refusalToldOnce()
    {
        QFETCH(QString, make);
        QFETCH(int, factory);
        QFETCH(bool, edited);
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device nvr]\nmake = %1\nchannels = 2\n").arg(make)),
                 qPrintable(sim.Error()));
        Program program;
        const int kStored = 11;
        QList<FixtureDevice> devices;
        if (edited)
            devices << FixtureDevice{kStored, QStringLiteral("nvr"), sim.DeviceAddress("nvr"), sim.DevicePort("nvr"),
                                     factory};
        QVERIFY(program.Open(devices));
        CDataManager *dm = CDataManager::GetInstance();
        if (edited)
            WAIT_VERIFY(dm->GetLoginState(kStored) == 2);
        QVERIFY(sim.ClearJournal(QStringLiteral("nvr")));

        QElapsedTimer told;
        told.start();
        if (edited) {
            DEVICE_INFO changed = StoredCopy(kStored);
            DEVICE_INFO::SetText(changed.PassWord, sizeof changed.PassWord, "wrong");
            QCOMPARE(program.guard.w->UpdateDevice(changed), 0);
        } else {
            QCOMPARE(program.guard.w->AddDevice(NewDevice(sim, QStringLiteral("nvr"), factory, "wrong")), 0);
        }
        const QString line = WrongPassword(QStringLiteral("nvr"));
        QTRY_VERIFY_WITH_TIMEOUT(NoticeRows(program.notices, line) == 1, kTellWithin);
        qInfo("told after %lld ms", told.elapsed());
        QVERIFY(NoticeRowRed(program.notices, line));
        QTRY_COMPARE_WITH_TIMEOUT(RingItems(program.bar, line), 1, kTellWithin);
        QTRY_COMPARE_WITH_TIMEOUT(LoggedLines(line), 1, kTellWithin);

        // Tried again once after a short pause (then only after minutes: a camera locks the account): still one
        // line.
        WAIT_VERIFY(Refusals(sim, QStringLiteral("nvr")) >= 2);
        QTest::qWait(300);
        QCOMPARE(NoticeRows(program.notices, line), 1);
        QCOMPARE(RingItems(program.bar, line), 1);
        QCOMPARE(LoggedLines(line), 1);
        program.Close();
    }

    // A recorder and a camera that log in at start are each told once,
    // whatever number of panes or pages ask for their logins.
    void eachLoginToldOnce()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device nvr]\nmake = rowan\nchannels = 4\n"
                                          "[device cam]\nmake = larch\nkind = IPC\nchannels = 1\n")),
                 qPrintable(sim.Error()));
        Program program;
        QVERIFY(program.Open({{11, QStringLiteral("Recorder"), sim.DeviceAddress("nvr"), sim.DevicePort("nvr"), 0},
                              {12, QStringLiteral("Camera"), sim.DeviceAddress("cam"), sim.DevicePort("cam"), 4}}));
        // Four panes of the recorder opened at once, as a restored layout opens them while the login thread has
        // yet to reach the recorder: each asks for its login.
        for (int pane = 0; pane < 4; ++pane)
            CDeviceHandle::GetInstance()->OpenVideo(11, pane, 1, pane, 1);
        CDataManager *dm = CDataManager::GetInstance();
        WAIT_VERIFY(dm->GetLoginState(11) == 2 && dm->GetLoginState(12) == 2);
        WAIT_COMPARE(NoticeRows(program.notices, LoggedIn(QStringLiteral("Recorder"))), 1);
        WAIT_COMPARE(NoticeRows(program.notices, LoggedIn(QStringLiteral("Camera"))), 1);
        // A login told is no fault: not red, as it is shown and as the category is shown again.
        for (int shown = 0; shown < 2; ++shown) {
            QVERIFY(!NoticeRowRed(program.notices, LoggedIn(QStringLiteral("Recorder"))));
            QVERIFY(NoticeRows(program.notices, LoggedIn(QStringLiteral("Recorder"))) == 1);
            program.notices->slot_ChangeBtnSelect(4);
        }
        QVERIFY(sim.WaitForJournal(QStringLiteral("nvr"), QStringLiteral("stream"), kWait));
        QTest::qWait(500);
        QCOMPARE(NoticeRows(program.notices, LoggedIn(QStringLiteral("Recorder"))), 1);
        QCOMPARE(LoggedLines(LoggedIn(QStringLiteral("Recorder"))), 1);
        QCOMPARE(LoggedLines(LoggedIn(QStringLiteral("Camera"))), 1);
        program.Close();
    }
};

QTEST_MAIN(TestLoginNotices)
#include "tst_loginnotices.moc"
