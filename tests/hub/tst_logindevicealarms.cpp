#include "loginmdlfixture.h"
#include "../statewait.h"

#include "datamanager.h"
#include "ddnsquery.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include <QtTest>

#include <atomic>
#include <thread>

// The login module's alarm edges: inputs told on and off, across a device's outages and returns.
class TestLoginDeviceAlarms : public QObject, protected LoginMdlFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alarmEdges_data();
    void alarmEdges();
    void alarmsOfDeletedDeviceDropped();
    void alarmOnAtLoginKept_data();
    void alarmOnAtLoginKept();
    void alarmAfterReturnIsNew_data();
    void alarmAfterReturnIsNew();
    void inputsOnThroughOutagesListedOnce_data();
    void inputsOnThroughOutagesListedOnce();
    void inputsOnThroughAnOutageInEveryOrder_data();
    void inputsOnThroughAnOutageInEveryOrder();

private:
    // Device 7 (factory 0) is lost and logs in again; its returning login tells inputs 0 .. told - 1 on, one report
    // each. duringLogin: the alarm thread takes those reports while the login's reads run, else once it is done.
    void LoseAndReturnTelling(int told, bool duringLogin);
};

void TestLoginDeviceAlarms::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestLoginDeviceAlarms::cleanup()
{
    Stop();
}

namespace {
// The starts (notification 2) of input 0 of `type` on device 7 among `records`, and how many of them are marked
// as continuing an alarm from before an outage.
struct InputStarts
{
    int started = 0;
    int continued = 0;
};

InputStarts StartsOfInput0(const QList<MdlMessage> &records, int type)
{
    InputStarts n;
    for (const MdlMessage &m : WithCode(records, 2)) {
        const bool start = m.param[MDL_PARAM_DEVICE] == 7 && m.param[1] == type && m.param[0] == 0 && m.param[2] == 1;
        n.started += start;
        n.continued += start && m.param[ALARM_CONTINUED_WORD] == 1;
    }
    return n;
}

// One step of an alarm script: at a time (seconds after the start), a report (type, flags) or a scan.
struct AlarmStep
{
    int at;
    int type; // -1: a time-out scan
    QByteArray flags;
};
}
Q_DECLARE_METATYPE(QList<AlarmStep>)

void TestLoginDeviceAlarms::alarmEdges_data()
{
    QTest::addColumn<QList<AlarmStep>>("steps");
    QTest::addColumn<QStringList>("expected"); // "at type index started"
    const QByteArray on3("\0\0\0\x01", 4), off3("\0\0\0\0", 4);
    QTest::newRow("motion ends early: the scan ends it after the hold time")
        << QList<AlarmStep>{{0, 1, on3}, {4, 1, off3}, {9, -1, {}}, {10, -1, {}}, {11, -1, {}}}
        << QStringList{"0 1 3 1", "10 1 3 0"};
    QTest::newRow("motion report 0 after the hold time ends it at once")
        << QList<AlarmStep>{{0, 1, on3}, {12, 1, off3}, {13, -1, {}}} << QStringList{"0 1 3 1", "12 1 3 0"};
    QTest::newRow("video loss held: ended every scan from 10 s, then once more on 0")
        << QList<AlarmStep>{{0, 3, "\x01"}, {9, -1, {}}, {10, -1, {}}, {11, -1, {}}, {12, 3, QByteArray(1, '\0')},
                            {13, -1, {}}}
        << QStringList{"0 3 0 1", "10 3 0 0", "11 3 0 0", "12 3 0 0"};
    QTest::newRow("blind and input also repeat their end")
        << QList<AlarmStep>{{0, 2, "\x01"}, {0, 0, QByteArray("\0\x01", 2)}, {10, -1, {}}}
        << QStringList{"0 2 0 1", "0 0 1 1", "10 2 0 0", "10 0 1 0"};
    QTest::newRow("identical reports notify once")
        << QList<AlarmStep>{{0, 2, "\x01"}, {1, 2, "\x01"}} << QStringList{"0 2 0 1"};
    QTest::newRow("1 to 2 starts again")
        << QList<AlarmStep>{{0, 2, "\x01"}, {1, 2, "\x02"}} << QStringList{"0 2 0 1", "1 2 0 1"};
    QTest::newRow("disk full needs length 1")
        << QList<AlarmStep>{{0, 4, QByteArray("\x01\x01", 2)}, {1, 4, "\x01"}, {20, -1, {}}}
        << QStringList{"1 4 0 1"};
    QTest::newRow("disk error ends on its report only")
        << QList<AlarmStep>{{0, 5, QByteArray("\0\x01", 2)}, {20, -1, {}}, {21, 5, QByteArray(2, '\0')}}
        << QStringList{"0 5 1 1", "21 5 1 0"};
    QTest::newRow("unknown type changes nothing") << QList<AlarmStep>{{0, 6, "\x01"}} << QStringList{};
    QTest::newRow("only the first 32 flags")
        << QList<AlarmStep>{{0, 1, QByteArray(31, '\0') + QByteArray(2, '\x01')}} << QStringList{"0 1 31 1"};
    QTest::newRow("expired motion on 5 ends while 0 is held")
        << QList<AlarmStep>{{0, 1, QByteArray("\0\0\0\0\0\x01", 6)}, {5, 1, QByteArray("\x01\0\0\0\0\x01", 6)},
                            {10, -1, {}}}
        << QStringList{"0 1 5 1", "5 1 0 1", "10 1 5 0"};
}

void TestLoginDeviceAlarms::alarmEdges()
{
    QFETCH(QList<AlarmStep>, steps);
    QFETCH(QStringList, expected);
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    m_run->ui.Take();
    const quint32 start = m_run->kit->now;
    for (const AlarmStep &step : steps) {
        m_run->kit->now = start + quint32(step.at);
        if (step.type < 0) {
            m_run->login->ScanAlarmTimeouts();
        } else {
            QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, step.type, step.flags));
            while (m_run->login->ProcessAlarmMessage()) {
            }
        }
        m_run->hub->Pump();
    }
    QStringList got;
    for (const MdlMessage &m : m_run->ui.Take()) {
        QCOMPARE(m.code, 2);
        QCOMPARE(m.kind, int(MDL_KIND_NOTIFY));
        QCOMPARE(m.param[6], 7);
        got << QStringLiteral("%1 %2 %3 %4").arg(int(quint32(m.param[7]) - start)).arg(m.param[1]).arg(m.param[0]).arg(m.param[2]);
    }
    QCOMPARE(got, expected);
}

void TestLoginDeviceAlarms::alarmsOfDeletedDeviceDropped()
{
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    m_run->ui.Take();
    // A start time ahead of the clock (the clock was set back) never counts as elapsed.
    QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, 1, "\x01"));
    m_run->login->ProcessAlarmMessage();
    m_run->kit->now = m_run->kit->now - 100;
    m_run->login->ScanAlarmTimeouts();
    m_run->hub->Pump();
    QCOMPARE(m_run->ui.Take().size(), 1);

    // Deleted: its logout removes the alarm state, and a report still queued is dropped.
    QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, 2, "\x01"));
    MdlMessage gone = Notify(206, 7);
    gone.param[7] = 1;
    gone.param[1] = 0; // the factory code of the adapter holding the handle
    m_run->hub->PostRequest(&gone);
    m_run->hub->Pump();
    QVERIFY(!m_run->login->GetAlarmState(7, nullptr));
    QCOMPARE(m_run->login->AlarmQueueSize(), 1);
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();
    QCOMPARE(m_run->ui.Take().size(), 0);
    // The deletion's log-out runs on the log-out threads: once, for the login the device held.
    QList<QByteArray> journal;
    const bool loggedOut = QTest::qWaitFor(
        [&] {
            journal += m_run->kit->Adapter(0).TakeJournal();
            return journal.contains("logout 1");
        },
        StateWait::kMs);
    QVERIFY2(loggedOut, journal.join('|').constData());
    QCOMPARE(journal.count("logout 1"), 1);
}

void TestLoginDeviceAlarms::alarmOnAtLoginKept_data()
{
    // The device reports what is on inside the adapter's login, before the login module knows the handle.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("outage");
    QTest::addColumn<bool>("duringLogin"); // the alarm thread takes the report while the login's reads run
    QTest::addColumn<int>("otherHandle");  // added to the handle the report carries
    QTest::addColumn<bool>("shown");
    // An alarm on through an outage is shown again but marked as on since before it: it is no new alarm.
    QTest::newRow("input on at the first login") << 0 << false << false << 0 << true;
    QTest::newRow("input on through an outage") << 0 << true << false << 0 << true;
    QTest::newRow("input on through an outage, taken during the login") << 0 << true << true << 0 << true;
    QTest::newRow("video loss on through an outage") << 3 << true << false << 0 << true;
    QTest::newRow("blind on through an outage, taken during the login") << 2 << true << true << 0 << true;
    QTest::newRow("motion on through an outage") << 1 << true << false << 0 << true;
    QTest::newRow("a handle no login takes: dropped") << 0 << false << true << 100 << false;
}

void TestLoginDeviceAlarms::alarmOnAtLoginKept()
{
    QFETCH(int, type);
    QFETCH(bool, outage);
    QFETCH(bool, duringLogin);
    QFETCH(int, otherHandle);
    QFETCH(bool, shown);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    MdlMessage added = Notify(203, 7);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    if (outage) {
        m_run->login->LoginQueueStep();
        QVERIFY(adapter.RaiseAlarm(1, type, "\x01"));
        m_run->login->ProcessAlarmMessage();
        m_run->hub->Pump();
        QCOMPARE(WithCode(m_run->ui.Take(), 2).size(), 1);
        QVERIFY(adapter.Disconnect(1));
        MdlMessage logout = Notify(206, 7);
        logout.param[7] = 1;
        logout.param[1] = 13;
        m_run->hub->PostRequest(&logout);
        m_run->hub->Pump();
        m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    }
    m_run->ui.Take();
    adapter.Script("login-alarm", type);
    adapter.Script("login-alarm-handle", otherHandle);
    if (duringLogin) {
        adapter.Script("config-ms", 1000);
        std::thread queue([this] { m_run->login->LoginQueueStep(); });
        const bool queued = QTest::qWaitFor([this] { return m_run->login->AlarmQueueSize() == 1; }, 30000);
        if (queued)
            m_run->login->ProcessAlarmMessage();
        queue.join();
        QVERIFY2(queued, "the report made inside the login was not queued");
    } else {
        m_run->login->LoginQueueStep();
    }
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();

    const InputStarts starts = StartsOfInput0(m_run->ui.Take(), type);
    const int started = starts.started;
    const int continued = starts.continued;
    QCOMPARE(started, shown ? 1 : 0);
    QCOMPARE(continued, outage && shown ? 1 : 0);
    DeviceAlarmState state;
    QVERIFY(m_run->login->GetAlarmState(7, &state));
    const AlarmFlagSet *sets[] = {&state.input, &state.motion, &state.blind, &state.loss};
    QCOMPARE(sets[type]->flags[0] != 0, shown);
    QCOMPARE(m_run->login->AlarmQueueSize(), 0);
    // Whatever was held went with the login: a later pass takes nothing more.
    QVERIFY(!m_run->login->ProcessAlarmMessage());
    m_run->hub->Pump();
    QCOMPARE(WithCode(m_run->ui.Take(), 2).size(), 0);
}

void TestLoginDeviceAlarms::alarmAfterReturnIsNew_data()
{
    // Index 0 of the type is on when the device is lost. What the returning login tells of it, inside the login
    // (its subscription's report) and after it, the index's start after those, and whether that start continues
    // the alarm from before the loss (no new alarm) or is a new one.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("toldInLogin"); // -1 nothing, else the index the login's report shows on
    QTest::addColumn<QByteArray>("afterLogin"); // a report after the login, before the start; empty: none
    QTest::addColumn<bool>("continued");
    QTest::newRow("input still on at the return") << 0 << 0 << QByteArray() << true;
    QTest::newRow("input off in the return's report, on again") << 0 << 1 << QByteArray() << false;
    QTest::newRow("input off in a report after the return, on again") << 0 << -1 << QByteArray("\x00\x01", 2)
                                                                      << false;
    QTest::newRow("input not told at the return, on again") << 0 << -1 << QByteArray() << false;
    QTest::newRow("motion off in the return's report, on again") << 1 << 1 << QByteArray() << false;
    QTest::newRow("video loss not told at the return, on again") << 3 << -1 << QByteArray() << false;
}

void TestLoginDeviceAlarms::alarmAfterReturnIsNew()
{
    QFETCH(int, type);
    QFETCH(int, toldInLogin);
    QFETCH(QByteArray, afterLogin);
    QFETCH(bool, continued);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QVERIFY(adapter.RaiseAlarm(1, type, "\x01"));
    m_run->login->ProcessAlarmMessage();
    QVERIFY(adapter.Disconnect(1));
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = 1;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    if (toldInLogin >= 0) {
        adapter.Script("login-alarm", type);
        adapter.Script("login-alarm-handle", 0);
        adapter.Script("login-alarm-index", toldInLogin);
    }
    m_run->login->LoginQueueStep();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    const int handle = [] {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(7));
        return device ? int(device->LoginHandle) : 0;
    }();
    QVERIFY(handle > 1);
    while (m_run->login->ProcessAlarmMessage()) {
    }
    m_run->hub->Pump();
    m_run->ui.Take();
    if (!afterLogin.isEmpty()) {
        QVERIFY(adapter.RaiseAlarm(handle, type, afterLogin));
        m_run->login->ProcessAlarmMessage();
    }
    // The start: index 0 on, whatever else the report shows.
    QVERIFY(adapter.RaiseAlarm(handle, type, toldInLogin >= 0 ? QByteArray("\x01\x01", 2) : QByteArray("\x01")));
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();

    const InputStarts starts = StartsOfInput0(m_run->ui.Take(), type);
    const int started = starts.started;
    const int marked = starts.continued;
    if (toldInLogin == 0) {
        // Told on inside the login: its start went out before, continued; the second report changes nothing.
        QCOMPARE(started, 0);
        return;
    }
    QCOMPARE(started, 1);
    QCOMPARE(marked, continued ? 1 : 0);
}

void TestLoginDeviceAlarms::LoseAndReturnTelling(int told, bool duringLogin)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int handle = [dm] {
        DeviceRef device(dm->GetDevice(7));
        return device ? int(device->LoginHandle) : 0;
    }();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    QVERIFY(adapter.Disconnect(handle));
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    adapter.Script("login-alarm", told > 0 ? 0 : -1);
    adapter.Script("login-alarm-count", told);
    if (duringLogin) {
        adapter.Script("config-ms", 1000);
        std::thread queue([this] { m_run->login->LoginQueueStep(); });
        const bool queued =
            QTest::qWaitFor([this, told] { return m_run->login->AlarmQueueSize() == told; }, StateWait::kMs);
        while (m_run->login->ProcessAlarmMessage()) {
        }
        queue.join();
        adapter.Script("config-ms", 0);
        QVERIFY2(queued, "the reports made inside the login were not queued");
    } else {
        m_run->login->LoginQueueStep();
    }
    QCOMPARE(dm->GetLoginState(7), 2);
    while (m_run->login->ProcessAlarmMessage()) {
    }
    m_run->hub->Pump();
}

void TestLoginDeviceAlarms::inputsOnThroughOutagesListedOnce_data()
{
    // Steps: "report <inputs on>" (as the recorder's adapter reports: the whole block of 16 inputs, the ones on so
    // far), "wait <s>" on the hub's clock, "return <n>" (lost, back: the login tells inputs 0 .. n - 1 one report
    // each, each report showing off what it has not told yet).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("duringLogin");
    QTest::addColumn<QList<int>>("listed");    // per input, its new starts
    QTest::addColumn<QList<int>>("continued"); // per input, its starts continuing an alarm from before an outage
    // Inputs 0 and 1 on; lost, input 1 ended meanwhile: the return tells input 0 only, and input 1 on again 10 s
    // later is new. 30 s on, inputs 2 and 3 on; lost, input 3 ended meanwhile: the return tells inputs 0, 1 and 2,
    // and input 3 on again 10 s later is new.
    const QStringList twoOutages{"report 1", "report 11", "return 1", "wait 10", "report 11", "wait 30",
                                 "report 111", "report 1111", "return 3", "wait 10", "report 1111"};
    QTest::newRow("two outages, the return's reports taken once the login is done")
        << twoOutages << false << QList<int>{1, 2, 1, 2} << QList<int>{2, 1, 1, 0};
    QTest::newRow("two outages, the return's reports taken while the login runs")
        << twoOutages << true << QList<int>{1, 2, 1, 2} << QList<int>{2, 1, 1, 0};
    // Input 1 not told by the return and not told within 10 s is off: on again while the recorder is away a second
    // time, it is new.
    QTest::newRow("a carry that ran out is not carried over the next outage")
        << QStringList{"report 11", "return 1", "wait 11", "return 2"} << false << QList<int>{1, 2}
        << QList<int>{2, 0};
}

void TestLoginDeviceAlarms::inputsOnThroughOutagesListedOnce()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, duringLogin);
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, continued);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    m_run->ui.Take();
    QList<int> newStarts, continuedStarts;
    for (int i = 0; i < listed.size(); ++i) {
        newStarts << 0;
        continuedStarts << 0;
    }
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("report")) {
            DeviceRef device(CDataManager::GetInstance()->GetDevice(7));
            QVERIFY(device);
            const QByteArray on = words[1].toLatin1().replace('1', '\x01').replace('0', '\0').leftJustified(16, '\0');
            QVERIFY(adapter.RaiseAlarm(int(device->LoginHandle), 0, on));
            while (m_run->login->ProcessAlarmMessage()) {
            }
            m_run->hub->Pump();
        } else if (words[0] == QLatin1String("wait")) {
            m_run->kit->now += quint32(words[1].toInt());
        } else {
            LoseAndReturnTelling(words[1].toInt(), duringLogin);
        }
        for (const MdlMessage &m : WithCode(m_run->ui.Take(), 2)) {
            const int index = m.param[0];
            if (m.param[MDL_PARAM_DEVICE] == 7 && m.param[1] == 0 && m.param[2] == 1 && index >= 0 &&
                index < listed.size())
                ++(m.param[ALARM_CONTINUED_WORD] == 1 ? continuedStarts : newStarts)[index];
        }
    }
    QCOMPARE(newStarts, listed);
    QCOMPARE(continuedStarts, continued);
}

void TestLoginDeviceAlarms::inputsOnThroughAnOutageInEveryOrder_data()
{
    // Inputs 0 and 1 are on ("on 11": a report of the login, the whole block of 16 inputs, as the recorder's adapter
    // sends it) and stay on through an outage. Steps: "lost" (the adapter tells the loss), "answer" (the device
    // controller's answer: 206 to log out and in again), "old <inputs on>" (a report of the lost login, as an SDK
    // that made its connection again by itself tells what is on, one input after another), "login <n>" (the queue's
    // login, inside which the device tells inputs 0 .. n - 1 one report each), "new <inputs on>" (a report of the
    // new login after it was taken in).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("listed");    // per input, its new starts
    QTest::addColumn<QList<int>>("continued"); // per input, its starts continuing an alarm from before the outage
    const QStringList before{"on 1", "on 11"};
    const QList<int> once{1, 1};
    QTest::newRow("the loss first, several reports inside the login")
        << before + QStringList{"lost", "answer", "login 2"} << once << once;
    QTest::newRow("a report first, of inputs on")
        << before + QStringList{"old 11", "lost", "answer", "login 2"} << once << once;
    QTest::newRow("reports between the loss and the answer")
        << before + QStringList{"lost", "old 1", "old 11", "answer", "login 2"} << once << once;
    QTest::newRow("reports between the answer and the login")
        << before + QStringList{"lost", "answer", "old 1", "old 11", "login 2"} << once << once;
    QTest::newRow("reports both sides of the answer")
        << before + QStringList{"lost", "old 1", "answer", "old 11", "login 2"} << once << once;
    QTest::newRow("the same report again after the login")
        << before + QStringList{"lost", "old 1", "answer", "login 2", "new 11"} << once << once;
    // What the returning login does not tell is off: on again after it, it is new.
    QTest::newRow("input 1 not told at the return, on again")
        << before + QStringList{"lost", "old 1", "answer", "login 1", "new 11"} << QList<int>{1, 2}
        << QList<int>{1, 0};
}

void TestLoginDeviceAlarms::inputsOnThroughAnOutageInEveryOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, continued);
    Start({0}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), 2);
    m_run->ui.Take();
    const int lostHandle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QList<int> newStarts{0, 0}, continuedStarts{0, 0};
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QByteArray on = words.value(1).toLatin1().replace('1', '\x01').replace('0', '\0').leftJustified(16, '\0');
        if (words[0] == QLatin1String("on") || words[0] == QLatin1String("new")) {
            QVERIFY(adapter.RaiseAlarm(DeviceRef(dm->GetDevice(7))->LoginHandle, 0, on));
        } else if (words[0] == QLatin1String("old")) {
            QVERIFY(adapter.RaiseAlarm(lostHandle, 0, on));
        } else if (words[0] == QLatin1String("lost")) {
            QVERIFY(adapter.Disconnect(lostHandle));
        } else if (words[0] == QLatin1String("answer")) {
            MdlMessage logout = Notify(206, 7);
            logout.param[7] = lostHandle;
            logout.param[1] = 13;
            m_run->hub->PostRequest(&logout);
        } else {
            m_run->hub->Pump();
            QCOMPARE(dm->GetLoginState(7), 3);
            m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
            adapter.Script("login-alarm", words[1].toInt() > 0 ? 0 : -1);
            adapter.Script("login-alarm-count", words[1].toInt());
            m_run->login->LoginQueueStep();
            QCOMPARE(dm->GetLoginState(7), 2);
        }
        m_run->hub->Pump();
        while (m_run->login->ProcessAlarmMessage()) {
        }
        m_run->hub->Pump();
        for (const MdlMessage &m : WithCode(m_run->ui.Take(), 2)) {
            const int index = m.param[0];
            if (m.param[MDL_PARAM_DEVICE] == 7 && m.param[1] == 0 && m.param[2] == 1 && index >= 0 && index < 2)
                ++(m.param[ALARM_CONTINUED_WORD] == 1 ? continuedStarts : newStarts)[index];
        }
    }
    QCOMPARE(newStarts, listed);
    QCOMPARE(continuedStarts, continued);
}

QTEST_GUILESS_MAIN(TestLoginDeviceAlarms)
#include "tst_logindevicealarms.moc"
