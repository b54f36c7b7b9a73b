// Log-outs that do not return hold up no device: a lost device is queued again within a bound of the queue's clock
// whatever its own log-out or the others' do, however many devices are lost at once; a log-out that returns late
// leaves the device's newer login alone; a deletion logs out only the login the device still holds. The hub is
// stepped; the fake adapter holds a device's log-out, or all of them, for as long as a test likes.
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QtTest>

#include <set>

namespace {

QByteArray Line(const char *what, int handle)
{
    return QByteArray(what) + ' ' + QByteArray::number(handle);
}

// The adapter's key that holds the log-outs of one handle.
QByteArray HoldKey(int handle)
{
    return "logout-hold-" + QByteArray::number(handle);
}

int Handle(int deviceId)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
    return device ? device->LoginHandle : -1;
}

QList<TestDevice> Devices(int first, int count)
{
    QList<TestDevice> list;
    for (int i = 0; i < count; ++i)
        list << TestDevice{first + i, 0,
                           QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' + QByteArray::number(1 + i % 250)};
    return list;
}

} // namespace

class TestLogoutHolds : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void lostDeviceTriedWhileLogoutsHang_data();
    void lostDeviceTriedWhileLogoutsHang();
    void lateLogoutReturn_data();
    void lateLogoutReturn();
    void manyLostAtOnceQueuedWithinTheBound_data();
    void manyLostAtOnceQueuedWithinTheBound();
    void deletionLogsOutOnlyTheLoginItHolds_data();
    void deletionLogsOutOnlyTheLoginItHolds();

private:
    // 203 for each device and passes of the queue until all are logged in.
    void LogInAll(const QList<TestDevice> &devices)
    {
        for (const TestDevice &d : devices) {
            MdlMessage added = Notify(203, d.id);
            m_run->hub->PostRequest(&added);
        }
        m_run->hub->Pump();
        CDataManager *dm = CDataManager::GetInstance();
        const auto all = [&] {
            return std::all_of(devices.begin(), devices.end(),
                               [dm](const TestDevice &d) { return dm->GetLoginState(d.id) == 2; });
        };
        for (int pass = 0; pass < 10 && !all(); ++pass) {
            m_steadyMs += 1000;
            m_run->login->LoginQueueStep();
            m_run->hub->Pump();
        }
        QVERIFY(all());
    }
    // The adapter loses the device's login, and the device controller answers (206, reason 13).
    void LoseAndAnswer(int deviceId)
    {
        const int handle = Handle(deviceId);
        QVERIFY(m_run->kit->Adapter(0).Disconnect(handle));
        m_run->hub->Pump();
        AnswerLoss(deviceId, handle);
    }
    // Every device is queued, under way, or logged in: none waits on a log-out.
    bool NoneWaitsOnALogout(const QList<TestDevice> &devices)
    {
        std::set<int> queued;
        for (const CLoginDeviceMdl::LoginQueueEntry &entry : m_run->login->LoginQueue())
            queued.insert(entry.deviceId);
        CDataManager *dm = CDataManager::GetInstance();
        return std::all_of(devices.begin(), devices.end(), [&](const TestDevice &d) {
            return queued.count(d.id) != 0 || dm->GetLoginState(d.id) == 2;
        });
    }
};

void TestLogoutHolds::lostDeviceTriedWhileLogoutsHang_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("ownHeld"); // the lost device's own log-out never returns either
    QTest::newRow("16 deletions' log-outs held, its own returns") << 16 << false;
    QTest::newRow("16 held, its own held too") << 16 << true;
    QTest::newRow("200 held, its own returns") << 200 << false;
    QTest::newRow("200 held, its own held too") << 200 << true;
}

// Deleted devices' log-outs that never return (an SDK whose log-out hangs), then a recorder lost and its loss
// answered: it is tried again, and logged in, once the log-out bound has passed on the queue's clock, without any
// held log-out returning.
void TestLogoutHolds::lostDeviceTriedWhileLogoutsHang()
{
    QFETCH(int, held);
    QFETCH(bool, ownHeld);
    QList<TestDevice> deleted = Devices(1000, held);
    const TestDevice recorder{7, 0, "127.0.9.5"};
    Start({0}, deleted + QList<TestDevice>{recorder});
    LogInAll(deleted + QList<TestDevice>{recorder});
    if (QTest::currentTestFailed())
        return;
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    adapter.TakeJournal();
    for (const TestDevice &d : deleted) {
        const int handle = Handle(d.id);
        adapter.Script(HoldKey(handle).constData(), 1);
        dm->DeleteDevice(d.id);
        MdlMessage deletion = Notify(206, d.id);
        deletion.param[7] = handle;
        deletion.param[1] = d.factory;
        m_run->hub->PostRequest(&deletion);
    }
    m_run->hub->Pump();
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return CountLines(journal, "logout ") == qMin(held, int(CLoginDeviceMdl::LogoutThreads));
    }());

    const int lost = Handle(recorder.id);
    if (ownHeld)
        adapter.Script(HoldKey(lost).constData(), 1);
    LoseAndAnswer(recorder.id);
    QCOMPARE(dm->GetLoginState(recorder.id), 3);
    m_steadyMs += CLoginDeviceMdl::LogoutHungMs;
    letGo.threads.emplace_back([this] { m_run->login->LoginQueueStep(); });
    WAIT_VERIFY(dm->GetLoginState(recorder.id) == 2);
    journal += adapter.TakeJournal();
    QCOMPARE(CountLines(journal, "login 127.0.9.5 "), 1);
    QVERIFY(Handle(recorder.id) != lost);
}

void TestLogoutHolds::lateLogoutReturn_data()
{
    QTest::addColumn<QString>("newer");
    QTest::newRow("the newer login is up") << QStringLiteral("up");
    QTest::newRow("the newer login is lost, its own log-out under way") << QStringLiteral("lost");
    QTest::newRow("the adapter gave the newer login that very handle") << QStringLiteral("same");
}

// A lost device's log-out does not return: the device is queued and logged in again without it; the old log-out
// then returns. It leaves the newer login (and its own log-out, under way) alone; only where the adapter gave the
// newer login the handle being logged out, which that log-out may have ended, is the newer login told lost, and the
// device logged in again: a login too many, never one left that its adapter ended.
void TestLogoutHolds::lateLogoutReturn()
{
    QFETCH(QString, newer);
    Start({0}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    if (newer == QLatin1String("same"))
        adapter.Script("handle", 40);
    LogIn(7);
    const int old = Handle(7);
    QVERIFY(old > 0);
    adapter.Script(HoldKey(old).constData(), 1);
    LoseAndAnswer(7);
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return journal.contains(Line("logout", old));
    }());
    m_steadyMs += CLoginDeviceMdl::LogoutHungMs;
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 2);
    const int current = Handle(7);
    QCOMPARE(current == old, newer == QLatin1String("same"));
    if (newer == QLatin1String("lost")) {
        adapter.Script(HoldKey(current).constData(), 1);
        LoseAndAnswer(7);
        WAIT_VERIFY([&] {
            journal += adapter.TakeJournal();
            return journal.contains(Line("logout", current));
        }());
    }
    m_run->ui.Take();
    adapter.TakeJournal();

    // The old log-out returns.
    adapter.Script(HoldKey(old).constData(), 0);
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == (newer == QLatin1String("lost") ? 1 : 0));
    m_run->hub->Pump();
    const QList<MdlMessage> told = WithCode(m_run->ui.Take(), 1);
    if (newer == QLatin1String("up")) {
        QCOMPARE(dm->GetLoginState(7), 2);
        QCOMPARE(Handle(7), current);
        QVERIFY(told.isEmpty());
        QVERIFY(m_run->login->LoginQueue().empty());
        // Its login is still the module's: the end logs it out.
        QVERIFY(m_run->login->LogoutAll(-1));
        QVERIFY(adapter.TakeJournal().contains(Line("logout", current)));
        return;
    }
    if (newer == QLatin1String("lost")) {
        // Still waiting on its own log-out: not queued, nothing logged in.
        QCOMPARE(dm->GetLoginState(7), 3);
        QCOMPARE(Handle(7), 0);
        QVERIFY(m_run->login->LoginQueue().empty());
        QCOMPARE(CountLines(adapter.TakeJournal(), "login "), 0);
        adapter.Script(HoldKey(current).constData(), 0);
        WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
        QCOMPARE(int(m_run->login->LoginQueue().size()), 1);
    } else {
        QCOMPARE(dm->GetLoginState(7), 3);
        QVERIFY(std::any_of(told.begin(), told.end(),
                            [&](const MdlMessage &m) { return m.param[MDL_PARAM_DEVICE] == 7 && m.param[7] == old; }));
        AnswerLoss(7, old);
        WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
    }
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 2);
}

void TestLogoutHolds::manyLostAtOnceQueuedWithinTheBound_data()
{
    QTest::addColumn<int>("devices");
    QTest::newRow("64 devices") << 64;
    QTest::newRow("1,000 devices") << 1000;
}

// Many devices lost at once, their losses answered, and their log-outs slow (here: they do not return): every one of
// them is queued (or logged in again) once the log-out bound has passed on the queue's clock, the same bound whatever
// their number.
void TestLogoutHolds::manyLostAtOnceQueuedWithinTheBound()
{
    QFETCH(int, devices);
    const QList<TestDevice> list = Devices(1000, devices);
    Start({0}, list);
    LogInAll(list);
    if (QTest::currentTestFailed())
        return;
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    adapter.Script("logout-hold", 1);
    QList<int> handles;
    for (const TestDevice &d : list) {
        handles << Handle(d.id);
        QVERIFY(adapter.Disconnect(handles.last()));
    }
    m_run->hub->Pump();
    for (int i = 0; i < list.size(); ++i) {
        MdlMessage answer = Notify(206, list[i].id);
        answer.param[7] = handles[i];
        answer.param[1] = 13;
        m_run->hub->PostRequest(&answer);
    }
    m_run->hub->Pump();
    QCOMPARE(m_run->login->LogoutsUnderWay(), devices);
    QVERIFY(m_run->login->LoginQueue().empty());
    m_steadyMs += CLoginDeviceMdl::LogoutHungMs;
    letGo.threads.emplace_back([this] { m_run->login->LoginQueueStep(); });
    WAIT_VERIFY(NoneWaitsOnALogout(list));
}

void TestLogoutHolds::deletionLogsOutOnlyTheLoginItHolds_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("still logged in") << QString();
    QTest::newRow("after a loss's answer") << QStringLiteral("loss");
    QTest::newRow("after the user's log-out") << QStringLiteral("user");
    QTest::newRow("its handle given to another device since") << QStringLiteral("given");
}

// A device deleted with the handle its list entry named: the deletion logs that handle out only while the device
// still holds it. A handle logged out already is never logged out again, even where the adapter gave it to another
// device since.
void TestLogoutHolds::deletionLogsOutOnlyTheLoginItHolds()
{
    QFETCH(QString, before);
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    if (before == QLatin1String("given"))
        adapter.Script("handle", 40);
    LogIn(7);
    const int handle = Handle(7);
    QVERIFY(handle > 0);
    adapter.TakeJournal();
    if (before == QLatin1String("loss")) {
        LoseAndAnswer(7);
    } else if (!before.isEmpty()) {
        MdlMessage logout = Notify(206, 7);
        m_run->hub->PostRequest(&logout);
        m_run->hub->Pump();
    }
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
    if (before == QLatin1String("given")) {
        LogIn(8);
        QCOMPARE(Handle(8), handle);
    }
    dm->DeleteDevice(7);
    MdlMessage deletion = Notify(206, 7);
    deletion.param[7] = handle;
    deletion.param[1] = 0;
    m_run->hub->PostRequest(&deletion);
    m_run->hub->Pump();
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
    const QList<QByteArray> journal = adapter.TakeJournal();
    QVERIFY2(journal.count(Line("logout", handle)) == 1, journal.join('|').constData());
    if (before == QLatin1String("given"))
        QCOMPARE(dm->GetLoginState(8), 2);
}

QTEST_GUILESS_MAIN(TestLogoutHolds)
#include "tst_logoutholds.moc"
