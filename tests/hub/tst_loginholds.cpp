// No device's login or log-out holds another's, nor the login module's own thread; a device deleted while its login
// succeeds is logged out; logins and log-outs that never return, and attempts held on a wait of the program's own,
// stay within the threads planned from the open-file limit; every log-out goes through the make that gave the
// handle; an edit during a login is seen. The hub is stepped; the fake adapter holds a login or a log-out for as long
// as a test likes.
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QDir>
#include <kovointerface.h>
#include <QtTest>

#include <sys/resource.h>

#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr int kHeldPort = 9;

// The threads the process has now.
int ProcessThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A desktop session's open-file limit while the test runs (the module plans its places from it when made).
struct DesktopFileLimit
{
    rlimit was{};
    DesktopFileLimit()
    {
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit desktop = was;
        desktop.rlim_cur = std::min<rlim_t>(was.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &desktop);
    }
    ~DesktopFileLimit() { setrlimit(RLIMIT_NOFILE, &was); }
};

} // namespace

class TestLoginHolds : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void requestForHeldAttemptIsNoted();
    void hangingLogoutHoldsNoTakeIn();
    void deletedDuringLogin_data();
    void deletedDuringLogin();
    void endLogsOutLoginOfDeletedDevice();
    void threadsStayWithinTheBound_data();
    void threadsStayWithinTheBound();
    void hungLoginsLeaveOthersTheirTries();
    void requestAnsweredWhileLogoutHangs_data();
    void requestAnsweredWhileLogoutHangs();
    void logoutThroughTheMakeThatGaveIt_data();
    void logoutThroughTheMakeThatGaveIt();
    void editDuringLoginLogsInAgain_data();
    void editDuringLoginLogsInAgain();
    void threadCapDemotesNoDevice_data();
    void threadCapDemotesNoDevice();

private:
    // Queues the device (whose port the adapter holds) and begins its attempt.
    void StartHeldLogin(const FakeAdapter &adapter, int deviceId)
    {
        adapter.Script("login-hold-port", kHeldPort);
        MdlMessage added = Notify(203, deviceId);
        m_run->hub->PostRequest(&added);
        m_run->hub->Pump();
        QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    }
};

// A login request for a device whose attempt the SDK holds is noted, not waited for: the module answers the next
// request at once, and the held attempt's end answers the noted one.
void TestLoginHolds::requestForHeldAttemptIsNoted()
{
    TestDevice held{7, 0, "127.0.0.5"};
    held.port = kHeldPort;
    Start({0}, {held, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    LogIn(8);
    QCOMPARE(dm->GetLoginState(8), 2);
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    StartHeldLogin(adapter, 7);
    m_run->ui.Take();

    MdlMessage forHeld = Request(202, 7, 55);
    MdlMessage forOther = Request(202, 8, 56);
    m_run->hub->PostRequest(&forHeld);
    m_run->hub->PostRequest(&forOther);
    std::atomic<bool> pumped{false};
    letGo.threads.emplace_back([this, &pumped] {
        m_run->hub->Pump();
        pumped = true;
    });
    QList<MdlMessage> answers;
    const auto answered = [&](quint32 seq) {
        answers += WithCode(m_run->ui.Take(), 202);
        return std::any_of(answers.begin(), answers.end(), [seq](const MdlMessage &m) { return m.seqId == seq; });
    };
    WAIT_VERIFY(answered(56));
    WAIT_VERIFY(pumped.load());
    QVERIFY(!answered(55));
    QCOMPARE(dm->GetLoginState(7), 0);

    // Released: the attempt logs the device in, and answers the noted request (the queue told the login itself).
    adapter.Script("login-released", 1);
    WAIT_VERIFY([&] {
        m_run->hub->Pump();
        return answered(55);
    }());
    const auto it = std::find_if(answers.begin(), answers.end(), [](const MdlMessage &m) { return m.seqId == 55; });
    QCOMPARE(it->result, 1);
    QCOMPARE(dm->GetLoginState(7), 2);
}

// A lost device's log-out that the SDK holds (the queue makes it once nothing answered the loss) holds no other
// device's login: the other device's take-in does not wait for it.
void TestLoginHolds::hangingLogoutHoldsNoTakeIn()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(handle > 0);
    QVERIFY(adapter.Disconnect(handle));
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    m_run->login->LoginQueueStep(); // the loss is seen, not answered
    MdlMessage added = Notify(203, 8);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    adapter.TakeJournal();

    LetGo letGo{adapter, {}};
    adapter.Script("logout-hold", 1);
    m_steadyMs += CLoginDeviceMdl::LostUnqueuedMs;
    letGo.threads.emplace_back([this] { m_run->login->LoginQueueStep(); });
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return journal.contains("logout " + QByteArray::number(handle));
    }());
    // The queue's log-out is held: the other device's login is made and taken in meanwhile.
    letGo.threads.emplace_back([this] { m_run->login->StartDueLogins(m_steadyMs); });
    WAIT_VERIFY(dm->GetLoginState(8) == 2);
    QCOMPARE(dm->GetLoginState(7), 3);
    adapter.Script("logout-hold", 0);
    for (std::thread &t : letGo.threads)
        t.join();
    letGo.threads.clear();
    // Once its log-out has returned, the lost device is queued and logged in again.
    WAIT_VERIFY([&] {
        m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        return dm->GetLoginState(7) == 2;
    }());
}

void TestLoginHolds::deletedDuringLogin_data()
{
    QTest::addColumn<bool>("told");
    QTest::newRow("deleted, and the module told (204)") << true;
    QTest::newRow("gone from the list, the module not told yet") << false;
}

// A device deleted while its login is under way and then succeeds: the new login is logged out, nothing is written
// to the list, and the end has nothing left to log out.
void TestLoginHolds::deletedDuringLogin()
{
    QFETCH(bool, told);
    TestDevice device{7, 0, "127.0.0.5"};
    device.port = kHeldPort;
    Start({0}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    StartHeldLogin(adapter, 7);
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return CountLines(journal, "login ") == 1;
    }());

    dm->DeleteDevice(7);
    if (told) {
        MdlMessage deleted = Notify(204, 7);
        m_run->hub->PostRequest(&deleted);
        m_run->hub->Pump();
    }
    adapter.Script("login-released", 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    journal += adapter.TakeJournal();
    QVERIFY2(CountLines(journal, "logout ") == 1, journal.join('|').constData());
    QVERIFY(!dm->GetDevice(7));
    QVERIFY(m_run->login->LoginQueue().empty());
    QVERIFY(m_run->login->LogoutAll(-1));
    journal += adapter.TakeJournal();
    QVERIFY2(CountLines(journal, "logout ") == 1, journal.join('|').constData());
}

// A device deleted once its login was taken in, where the deletion saw no handle (it read the record just before):
// the end logs that login out all the same.
void TestLoginHolds::endLogsOutLoginOfDeletedDevice()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    LogIn(8);
    const int gone = DeviceRef(dm->GetDevice(7))->LoginHandle;
    const int kept = DeviceRef(dm->GetDevice(8))->LoginHandle;
    dm->DeleteDevice(7);
    adapter.TakeJournal();
    QVERIFY(m_run->login->LogoutAll(-1));
    const QList<QByteArray> journal = adapter.TakeJournal();
    QVERIFY2(journal.contains("logout " + QByteArray::number(gone)), journal.join('|').constData());
    QVERIFY2(journal.contains("logout " + QByteArray::number(kept)), journal.join('|').constData());
    QCOMPARE(CountLines(journal, "logout "), 2);
}

void TestLoginHolds::threadsStayWithinTheBound_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("devices");
    QTest::newRow("logins that never return") << QStringLiteral("login") << 600;
    QTest::newRow("attempts held on a wait of the program's own") << QStringLiteral("lookup") << 600;
    QTest::newRow("lost devices' log-outs that never return") << QStringLiteral("logout") << 10000;
}

// More devices than the places, each held where the row says, for a minute of the queue's clock: the threads the
// process makes for them stay within the places planned from a desktop's 1,024 open files (a thread each attempt, two
// with a host-name look-up), or the log-out threads; the places are used.
void TestLoginHolds::threadsStayWithinTheBound()
{
    QFETCH(QString, held);
    QFETCH(int, devices);
    DesktopFileLimit desktop;
    QList<TestDevice> list;
    for (int i = 0; i < devices; ++i) {
        TestDevice d{1000 + i, 0, QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' +
                                      QByteArray::number(1 + i % 250)};
        if (held == QLatin1String("login"))
            d.port = kHeldPort;
        if (held == QLatin1String("lookup")) {
            d.addressKind = 1;
            d.address = "held" + QByteArray::number(i) + ".example";
        }
        list << d;
    }
    Start({0}, list);
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    // The look-ups wait on a lock the test holds, as on a long step of another thread.
    std::mutex lookupLock;
    std::atomic<int> lookups{0};
    std::unique_lock<std::mutex> holding(lookupLock);
    platform::SetHostLookup([&](const QString &) {
        ++lookups;
        std::lock_guard<std::mutex> wait(lookupLock);
        return QStringLiteral("127.0.0.9");
    });
    struct Release
    {
        std::unique_lock<std::mutex> &lock;
        ~Release()
        {
            if (lock.owns_lock())
                lock.unlock();
        }
    } release{holding};
    const CLoginQueue::Limits limits = m_run->login->LoginLimits();
    QCOMPARE(limits.places, 128);
    const int before = ProcessThreads();
    int most = 0;
    if (held == QLatin1String("logout")) {
        // Each lost, its login not answered: the queue logs them all out.
        for (const TestDevice &d : list) {
            dm->SetLoginHandle(d.id, d.id);
            dm->SetLoginState(d.id, 3);
        }
        adapter.Script("logout-hold", 1);
        m_run->login->LoginQueueStep();
        m_steadyMs += CLoginDeviceMdl::LostUnqueuedMs;
        letGo.threads.emplace_back([this] { m_run->login->LoginQueueStep(); });
        WAIT_VERIFY(m_run->login->LogoutsUnderWay() == devices);
        QList<QByteArray> journal;
        WAIT_VERIFY([&] {
            journal += adapter.TakeJournal();
            return CountLines(journal, "logout ") >= CLoginDeviceMdl::LogoutThreads;
        }());
        most = ProcessThreads() - before;
        qInfo("%d log-outs held: %d threads more", devices, most);
        QVERIFY2(most <= CLoginDeviceMdl::LogoutThreads + 1 + 4, qPrintable(QString::number(most)));
        // In their order, as many at a time as there are threads.
        journal += adapter.TakeJournal();
        QCOMPARE(CountLines(journal, "logout "), int(CLoginDeviceMdl::LogoutThreads));
        // Once they look hung, each leaves its place to one behind it, up to the places kept for hung attempts, and
        // no more: every device is queued without its log-out (and logged in again).
        m_steadyMs += CLoginDeviceMdl::LogoutHungMs;
        WAIT_VERIFY([&] {
            journal += adapter.TakeJournal();
            return CountLines(journal, "logout ") >= 2 * CLoginDeviceMdl::LogoutThreads;
        }());
        std::set<int> waiting;
        WAIT_VERIFY([&] {
            waiting.clear();
            for (const CLoginDeviceMdl::LoginQueueEntry &entry : m_run->login->LoginQueue())
                waiting.insert(entry.deviceId);
            return std::all_of(list.begin(), list.end(), [&](const TestDevice &d) {
                return waiting.count(d.id) != 0 || dm->GetLoginState(d.id) == 2;
            });
        }());
        for (std::thread &t : letGo.threads)
            t.join();
        letGo.threads.clear();
        const int bound = CLoginDeviceMdl::LogoutThreads + limits.hungLogouts;
        for (int pass = 0; pass < 3; ++pass) {
            m_steadyMs += CLoginDeviceMdl::LogoutHungMs;
            m_run->login->LoginQueueStep();
            most = qMax(most, ProcessThreads() - before);
            QVERIFY2(m_run->login->LogoutThreadsRunning() <= bound,
                     qPrintable(QString::number(m_run->login->LogoutThreadsRunning())));
        }
        QCOMPARE(m_run->login->LogoutThreadsRunning(), bound);
        WAIT_VERIFY([&] {
            journal += adapter.TakeJournal();
            return CountLines(journal, "logout ") >= bound;
        }());
        qInfo("%d log-outs held, %d begun: %d threads more", devices, bound, most);
        // The log-outs' threads, and the login threads that log the devices in again.
        const int loginThreads = limits.places + limits.hung + CLoginDeviceMdl::LoginsAtOnce;
        QVERIFY2(most <= bound + loginThreads + 4, qPrintable(QString::number(most)));
        QCOMPARE(m_run->login->LogoutsUnderWay(), devices);
        return;
    }
    adapter.Script("login-hold-port", kHeldPort);
    for (const TestDevice &d : list) {
        MdlMessage added = Notify(203, d.id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    for (int pass = 0; pass < 120; ++pass) {
        m_steadyMs += 500;
        m_run->login->StartDueLogins(m_steadyMs);
        most = qMax(most, ProcessThreads() - before);
    }
    const int perAttempt = held == QLatin1String("lookup") ? 2 : 1;
    if (perAttempt == 2)
        WAIT_VERIFY(lookups.load() == m_run->login->LoginsUnderWay());
    most = qMax(most, ProcessThreads() - before);
    qInfo("%d attempts held: %d threads more", m_run->login->LoginsUnderWay(), most);
    QVERIFY2(most <= perAttempt * (limits.places + limits.hung) + 4, qPrintable(QString::number(most)));
    // Each held attempt costs its own place: devices never heard of take the places not kept and, as attempts look
    // hung, the hung places too; the kept places stay free for devices prompted, asked for or logged in lately.
    QCOMPARE(m_run->login->LoginsUnderWay(), limits.places - limits.kept + limits.hung);
}

// A hundred devices whose SDK login never returns (more than the hung places) beside 500 that refuse at once: the
// refusing ones are tried all along, in the second minute as in the first; the held ones cost their own places.
void TestLoginHolds::hungLoginsLeaveOthersTheirTries()
{
    DesktopFileLimit desktop;
    QList<TestDevice> list;
    for (int i = 0; i < 600; ++i) {
        TestDevice d{1000 + i, 0, QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' +
                                      QByteArray::number(1 + i % 250)};
        if (i % 6 == 0)
            d.port = kHeldPort;
        else
            d.password = "bad";
        list << d;
    }
    Start({0}, list);
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    adapter.Script("login-hold-port", kHeldPort);
    for (const TestDevice &d : list) {
        MdlMessage added = Notify(203, d.id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    const CLoginQueue::Limits limits = m_run->login->LoginLimits();
    const QByteArray heldPort = ' ' + QByteArray::number(kHeldPort) + ' ';
    std::map<QByteArray, int> late; // tries of each refusing device in the second minute, by address
    int held = 0;
    int most = 0;
    for (int pass = 0; pass < 240; ++pass) {
        m_steadyMs += 500;
        m_run->login->StartDueLogins(m_steadyMs);
        // The refusing attempts return at once; the held ones never.
        WAIT_VERIFY([&] {
            for (const QByteArray &line : adapter.TakeJournal()) {
                if (!line.startsWith("login "))
                    continue;
                if (line.contains(heldPort))
                    ++held;
                else if (pass >= 120)
                    ++late[line.split(' ').value(1)];
            }
            return m_run->login->LoginsUnderWay() == held;
        }());
        most = qMax(most, m_run->login->LoginsUnderWay());
    }
    int least = INT_MAX;
    for (const TestDevice &d : list)
        if (d.port != kHeldPort)
            least = qMin(least, late[d.address]);
    qInfo("%d logins held; each refusing device tried %d times at least in the second minute; %d attempts under way "
          "at most", held, least, most);
    QCOMPARE(held, 100);
    QVERIFY2(least >= 3, qPrintable(QString::number(least)));
    QVERIFY(most <= limits.places + limits.hung);
}

void TestLoginHolds::requestAnsweredWhileLogoutHangs_data()
{
    QTest::addColumn<int>("reason"); // -1: the user's log-out (no handle named)
    QTest::newRow("the user's log-out") << -1;
    QTest::newRow("a loss's answer") << 13;
    QTest::newRow("a deletion's") << 0;
}

// A device's log-out that its SDK holds, however it was asked for, holds neither the module's thread nor another
// device's login request.
void TestLoginHolds::requestAnsweredWhileLogoutHangs()
{
    QFETCH(int, reason);
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    LogIn(8);
    QCOMPARE(dm->GetLoginState(8), 2);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(handle > 0);
    adapter.TakeJournal();
    m_run->ui.Take();
    LetGo letGo{adapter, {}};
    adapter.Script("logout-hold", 1);
    if (reason == 0)
        dm->DeleteDevice(7);
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = reason < 0 ? 0 : handle;
    logout.param[1] = qMax(reason, 0);
    MdlMessage ask = Request(202, 8, 56);
    m_run->hub->PostRequest(&logout);
    m_run->hub->PostRequest(&ask);
    std::atomic<bool> pumped{false};
    letGo.threads.emplace_back([this, &pumped] {
        m_run->hub->Pump();
        pumped = true;
    });
    QList<MdlMessage> answers;
    WAIT_VERIFY([&] {
        answers += WithCode(m_run->ui.Take(), 202);
        return std::any_of(answers.begin(), answers.end(), [](const MdlMessage &m) { return m.seqId == 56; });
    }());
    QCOMPARE(answers.first().result, 1);
    WAIT_VERIFY(pumped.load());
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return journal.contains("logout " + QByteArray::number(handle));
    }());
    QCOMPARE(m_run->login->LogoutsUnderWay(), 1);
    adapter.Script("logout-hold", 0);
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
}

void TestLoginHolds::logoutThroughTheMakeThatGaveIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the end") << QStringLiteral("end");
    QTest::newRow("the user's log-out") << QStringLiteral("user");
    QTest::newRow("a loss's answer") << QStringLiteral("loss");
}

// A device logged in through one make, whose make is then edited: its handle is logged out through the make that
// gave it, never through the new one.
void TestLoginHolds::logoutThroughTheMakeThatGaveIt()
{
    QFETCH(QString, how);
    Start({0, 3}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), 2);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    DEVICE_INFO edited;
    edited.Assign(*DeviceRef(dm->GetDevice(7)).get());
    edited.DevFac = 3;
    QCOMPARE(dm->ModifyDevice(7, &edited), 0);
    FakeAdapter gave = m_run->kit->Adapter(0);
    FakeAdapter now = m_run->kit->Adapter(3);
    gave.TakeJournal();
    now.TakeJournal();
    if (how == QLatin1String("end")) {
        QVERIFY(m_run->login->LogoutAll(-1));
    } else {
        MdlMessage logout = Notify(206, 7);
        logout.param[7] = how == QLatin1String("user") ? 0 : handle;
        logout.param[1] = how == QLatin1String("user") ? 0 : 13;
        m_run->hub->PostRequest(&logout);
        m_run->hub->Pump();
        WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
    }
    const QList<QByteArray> fromGave = gave.TakeJournal();
    QVERIFY2(fromGave.contains("logout " + QByteArray::number(handle)), fromGave.join('|').constData());
    QCOMPARE(CountLines(now.TakeJournal(), "logout "), 0);
}

void TestLoginHolds::editDuringLoginLogsInAgain_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("address") << QStringLiteral("address");
    QTest::newRow("user") << QStringLiteral("user");
    QTest::newRow("make") << QStringLiteral("make");
}

// The device's settings are edited while its login is under way (the window tells nothing: the device holds no
// handle yet), and the login then succeeds with the old ones: the device is logged out of it, through the make that
// gave it, and logged in again with the new settings.
void TestLoginHolds::editDuringLoginLogsInAgain()
{
    QFETCH(QString, field);
    TestDevice device{7, 0, "127.0.0.5"};
    device.port = kHeldPort;
    Start({0, 3}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    FakeAdapter other = m_run->kit->Adapter(3);
    LetGo letGo{adapter, {}};
    StartHeldLogin(adapter, 7);
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return CountLines(journal, "login ") == 1;
    }());
    DEVICE_INFO edited;
    edited.Assign(*DeviceRef(dm->GetDevice(7)).get());
    if (field == QLatin1String("address"))
        qstrncpy(edited.Adress, "127.0.0.8", sizeof edited.Adress);
    if (field == QLatin1String("user"))
        qstrncpy(edited.UserName, "other", sizeof edited.UserName);
    if (field == QLatin1String("make"))
        edited.DevFac = 3;
    QCOMPARE(dm->ModifyDevice(7, &edited), 0);
    m_run->ui.Take();
    adapter.Script("login-released", 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    const int oldHandle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(oldHandle > 0);
    // The window hears that the login is to be made again, and answers as for a loss.
    m_run->hub->Pump();
    const QList<MdlMessage> notices = WithCode(m_run->ui.Take(), 1);
    QVERIFY(std::any_of(notices.begin(), notices.end(), [&](const MdlMessage &m) {
        return m.param[MDL_PARAM_DEVICE] == 7 && m.param[7] == oldHandle;
    }));
    QCOMPARE(dm->GetLoginState(7), 3);
    adapter.Script("login-hold-port", -1);
    AnswerLoss(7, oldHandle);
    WAIT_VERIFY([&] {
        m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        m_run->hub->Pump();
        return dm->GetLoginState(7) == 2;
    }());
    journal += adapter.TakeJournal();
    QVERIFY2(journal.contains("logout " + QByteArray::number(oldHandle)), journal.join('|').constData());
    const QList<QByteArray> logins = field == QLatin1String("make") ? other.TakeJournal() : journal;
    QByteArray last;
    for (const QByteArray &line : logins)
        if (line.startsWith("login "))
            last = line;
    const QByteArray expected = field == QLatin1String("address") ? "login 127.0.0.8 "
                                : field == QLatin1String("user")  ? "login 127.0.0.5 9 other"
                                                                  : "login 127.0.0.5 9 ";
    QVERIFY2(last.startsWith(expected), last.constData());
}

void TestLoginHolds::threadCapDemotesNoDevice_data()
{
    QTest::addColumn<bool>("requested");
    QTest::newRow("the queue's attempt") << false;
    QTest::newRow("a request's") << true;
}

// Every login thread is taken (the cap, here one thread, held by a login that does not return) when a device that
// answered its last attempt (it refused the password) is due, or asked for: nothing is tried, and nothing is failed.
// Its entry keeps what the queue knows of it (no attempt counted, no pause), it begins as soon as a thread is free,
// and each notice and answer about it says why it was refused.
void TestLoginHolds::threadCapDemotesNoDevice()
{
    QFETCH(bool, requested);
    TestDevice held{7, 0, "127.0.0.5"};
    held.port = kHeldPort;
    TestDevice refusing{8, 0, "127.0.0.6"};
    refusing.password = "wrong";
    Start({0}, {held, refusing}, 1);
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    adapter.Script("login-error", KOVO_LOGIN_ERROR_PASSWORD);
    const auto entryOf = [this](int deviceId) {
        for (const CLoginDeviceMdl::LoginQueueEntry &entry : m_run->login->LoginQueue())
            if (entry.deviceId == deviceId)
                return entry;
        return CLoginDeviceMdl::LoginQueueEntry{};
    };
    // What reached the user interface about the refusing device: each queue notice and answer is a refusal of its
    // password.
    QList<MdlMessage> told;
    const auto takeTold = [&] {
        m_run->hub->Pump();
        for (const MdlMessage &m : m_run->ui.Take()) {
            const bool notice = m.code == CLoginDeviceMdl::QueueLoginCode && m.param[MDL_PARAM_DEVICE] == 8;
            if (notice || m.code == 202)
                told << m;
        }
    };
    const auto allRefusals = [&] {
        return std::all_of(told.begin(), told.end(), [](const MdlMessage &m) {
            const int result = m.code == 202 ? m.result : m.param[0];
            return result == -2 && m.param[CLoginDeviceMdl::LoginErrorWord] == KOVO_LOGIN_ERROR_PASSWORD;
        });
    };

    MdlMessage added = Notify(203, 8);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    takeTold();
    QCOMPARE(told.size(), 1);
    QVERIFY(allRefusals());
    adapter.TakeJournal();
    StartHeldLogin(adapter, 7);
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return CountLines(journal, "login 127.0.0.5 ") == 1;
    }());

    // Its pause over, or asked for: the one thread is held.
    m_steadyMs += CLoginDeviceMdl::FailedPauseMs;
    const CLoginDeviceMdl::LoginQueueEntry before = entryOf(8);
    QCOMPARE(before.deviceId, 8);
    if (requested) {
        MdlMessage ask = Request(202, 8, 56);
        m_run->hub->PostRequest(&ask);
    }
    m_run->hub->Pump();
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 0);
    takeTold();
    QVERIFY2(told.size() == 1, "a device that was not tried is told nothing, nor answered");
    const CLoginDeviceMdl::LoginQueueEntry after = entryOf(8);
    QCOMPARE(after.deviceId, 8);
    QCOMPARE(after.attempts, before.attempts);
    QCOMPARE(after.notBefore, before.notBefore);
    QCOMPARE(m_run->login->LoginsUnderWay(), 1);

    // The thread comes free: the device begins at once, on the same clock, and its answer says why it failed.
    adapter.Script("login-released", 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    journal += adapter.TakeJournal();
    QCOMPARE(CountLines(journal, "login 127.0.0.6 "), 1);
    takeTold();
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.last().code, requested ? 202 : int(CLoginDeviceMdl::QueueLoginCode));
    QVERIFY(allRefusals());
}

QTEST_GUILESS_MAIN(TestLoginHolds)
#include "tst_loginholds.moc"
