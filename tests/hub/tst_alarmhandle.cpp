/*
 * Feeds made-up alarm records to CAlarmHandle and checks what comes out in CAppContext's UI inbox.
 * A record takes one of two routes: decisions() calls HandleAlarm directly and reads the inbox at
 * once, while the queue test goes through PushMessage and has to wait. Two outcomes are told apart
 * by code: 5 is an alarm entry carrying the alarm's own words, 4 announces a linkage job that is
 * then fetched from CAppContext by the number in its first word. The settings, the linkage store
 * and the inbox are reached through process-wide instances, so each test builds its own HubTestKit
 * before touching them.
 */
#include "alarmhandle.h"
#include "hubtestkit.h"

#include "alarmlinksource.h"
#include "devicealarmstate.h"
#include "appcontext.h"
#include "datamanager.h"
#include "../statewait.h"

#include <QtTest>

// The alarm controller's decisions, one alarm record at a time, and its queue.
class TestAlarmHandle : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void decisions_data();
    void decisions();
    void queuedRecordsReachTheInbox();
};

namespace {

// The fixed number in word 7 has no effect on the expected outcome; decisions() looks for it
// unchanged in the entry.
MdlMessage Alarm(int deviceId, int channel, int type, int state)
{
    MdlMessage m = MdlZeroed();
    m.code = 2;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = channel;
    m.param[1] = type;
    m.param[2] = state;
    m.param[6] = deviceId;
    m.param[7] = 1700000123;
    return m;
}

// Empties the inbox as it reads, keeping the order, which decisions() compares too.
QList<MdlMessage> TakeInbox()
{
    QList<MdlMessage> out;
    MdlMessage m;
    while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
        out << m;
    return out;
}

} // namespace

// Qt Test runs this after each data row, even a failed one, so no controller is carried into the
// next. The row's HubTestKit, a local, is already destroyed by then.
void TestAlarmHandle::cleanup()
{
    CAlarmHandle::ReleaseInstance();
}

void TestAlarmHandle::decisions_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("acceptAll");
    QTest::addColumn<bool>("policy");   // linkage with a policy on (device 7, channel 2, motion and input 2)
    // In inbox order: with {4, 5} the job must come before the entry.
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<bool>("continued"); // on since before its device was lost, told again at its return
    QTest::newRow("disk full, state 0: entry") << 7 << 4 << 0 << false << false << QList<int>{5} << false;
    // Disk alarms need no known device, whereas the motion row for the same device 99 below
    // expects nothing.
    QTest::newRow("disk error of an unknown device: entry") << 99 << 5 << 1 << false << false << QList<int>{5} << false;
    QTest::newRow("motion start, no linkage, accept-all off: none")
        << 7 << 1 << 1 << false << false << QList<int>{} << false;
    QTest::newRow("motion start, accept-all on: entry") << 7 << 1 << 1 << true << false << QList<int>{5} << false;
    QTest::newRow("motion start with a policy: job and entry")
        << 7 << 1 << 1 << false << true << QList<int>{4, 5} << false;
    // Accept-all is on here, yet the end of an alarm makes no entry; the job is still told, with
    // state 0.
    QTest::newRow("motion end with a policy: job only") << 7 << 1 << 0 << true << true << QList<int>{4} << false;
    QTest::newRow("input start with a policy (channel type 1)")
        << 7 << 0 << 1 << false << true << QList<int>{4, 5} << false;
    QTest::newRow("blind start, policy only for motion: none") << 7 << 2 << 1 << false << true << QList<int>{} << false;
    QTest::newRow("deleted device: none") << 99 << 1 << 1 << true << true << QList<int>{} << false;
    QTest::newRow("input on through an outage with a policy: job, no second entry")
        << 7 << 0 << 1 << false << true << QList<int>{4} << true;
    QTest::newRow("motion on through an outage, accept-all on: no second entry")
        << 7 << 1 << 1 << true << false << QList<int>{} << true;
}

void TestAlarmHandle::decisions()
{
    QFETCH(int, deviceId);
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(bool, acceptAll);
    QFETCH(bool, policy);
    QFETCH(QList<int>, codes);
    QFETCH(bool, continued);
    HubTestKit kit({});
    QVERIFY(kit.Ok());
    kit.LoadDevices({{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.acceptAll = acceptAll;
    if (policy) {
        dm->LockAlarmLink();
        AlarmLinkPolicy p;
        p.DevID = 7;
        p.Prepoint = 3;
        // The action numbers are the alarm types of the rows: motion (1) sits under channel type
        // 0, input (0) under channel type 1. Type 2 has no action, so the blind row finds no
        // policy.
        dm->GetAlarmLinkStore()->NewSource(7, 2, 0)->AddAction(1)->AddPolicy(p);
        dm->GetAlarmLinkStore()->NewSource(7, 2, 1)->AddAction(0)->AddPolicy(p);
        // Device 99 has a policy but is not among the loaded devices, so the deleted-device row
        // cannot pass merely for want of linkage.
        dm->GetAlarmLinkStore()->NewSource(99, 2, 0)->AddAction(1)->AddPolicy(p);
        dm->UnlockAlarmLink();
    }
    MdlMessage alarm = Alarm(deviceId, 2, type, state);
    alarm.param[ALARM_CONTINUED_WORD] = continued ? 1 : 0;
    CAlarmHandle::GetInstance()->HandleAlarm(alarm);

    const QList<MdlMessage> inbox = TakeInbox();
    QList<int> got;
    for (const MdlMessage &m : inbox) {
        got << m.code;
        QCOMPARE(m.kind, int(MDL_KIND_NOTIFY));
        QCOMPARE(m.seqId, 0u);
        if (m.code == 5) {
            QCOMPARE(m.param[6], deviceId);
            QCOMPARE(m.param[0], 2);
            QCOMPARE(m.param[1], type);
            QCOMPARE(m.param[7], 1700000123);
            // The entry's word 8 has its lowest bit set whatever the state: disk full with state 0
            // expects 0 | 1 = 1.
            QCOMPARE(m.param[8], state | 1);
        } else {
            QCOMPARE(m.param[2], state);
            AlarmLinkJob job;
            QCOMPARE(CAppContext::GetInstance()->TakeAlarmLinkJob(quint32(m.param[0]), &job), 0);
            QCOMPARE(job.deviceId, deviceId);
            QCOMPARE(job.alarmType, type);
            QVERIFY(job.link);
            // The job holds a copy: changing the store afterwards leaves it.
            dm->LockAlarmLink();
            dm->GetAlarmLinkStore()->ClearSources();
            dm->UnlockAlarmLink();
            QCOMPARE(int(job.link->Policies().size()), 1);
            QCOMPARE(int(job.link->Policies()[0].Prepoint), 3);
        }
    }
    // For rows that expect nothing the loop above has no record to check, so this comparison alone
    // decides them.
    QCOMPARE(got, codes);
}

void TestAlarmHandle::queuedRecordsReachTheInbox()
{
    HubTestKit kit({});
    QVERIFY(kit.Ok());
    CAlarmHandle *handle = CAlarmHandle::GetInstance();
    // Differs from the accepted records only in its code, so a count of 3 rather than 4 shows that
    // the code alone keeps it out.
    MdlMessage notAlarm = Alarm(7, 0, 4, 1);
    notAlarm.code = 3;
    handle->PushMessage(&notAlarm);
    for (int i = 0; i < 3; ++i) {
        MdlMessage full = Alarm(7, 0, 4, 1);
        handle->PushMessage(&full);
    }
    WAIT_COMPARE(CAppContext::GetInstance()->UiMessageCount(), 3);
    // The inbox can hold 3 while a record is still queued, so the queue is waited empty and the
    // inbox counted again.
    WAIT_COMPARE(handle->QueueSize(), 0);
    QCOMPARE(TakeInbox().size(), 3);
}

QTEST_GUILESS_MAIN(TestAlarmHandle)
#include "tst_alarmhandle.moc"
