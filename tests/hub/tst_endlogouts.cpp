// The devices' log-outs at the hub's end: only the logins the login module made are logged out, and they are made all
// at once, within the hub's stop bound, however long an adapter's log-out takes; one that does not return is left
// running and counted as a thread left running until it returns.
#include "loginmdlfixture.h"

#include "core/processexit.h"
#include "datamanager.h"
#include "devicecutoff.h"
#include "hubdevice.h"

#include "../rundeadline.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kHubStopBoundMs = 2000;
// What a release whose log-outs do not return may take beyond the bound and the same release with log-outs that
// return at once (besides as long as that release again).
constexpr qint64 kMarginMs = 500;

QList<QByteArray> Sorted(QList<QByteArray> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

class TestEndLogouts : public QObject, public LoginMdlFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void cleanup() { Stop(); }

    // Devices 7 and 8 logged in by the module; device 9 holds a handle in the list that the module never gave (one
    // an earlier hub of the process left there). The end logs out only 7 and 8, and leaves the list as it is.
    void logsOutOnlyTheLoginsItMade()
    {
        Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}, {9, 0, "127.0.0.7"}});
        CDataManager *dm = CDataManager::GetInstance();
        constexpr int kForeignHandle = 40;
        dm->SetLoginHandle(9, kForeignHandle);
        LogIn(7);
        LogIn(8);
        QCOMPARE(dm->GetLoginState(7), 2);
        QCOMPARE(dm->GetLoginState(8), 2);
        FakeAdapter adapter = m_run->kit->Adapter(0);
        adapter.TakeJournal();
        const int handle7 = DeviceRef(dm->GetDevice(7))->LoginHandle;
        const int handle8 = DeviceRef(dm->GetDevice(8))->LoginHandle;
        QVERIFY(handle7 != kForeignHandle && handle8 != kForeignHandle);

        m_run->hub.reset();
        QCOMPARE(Sorted(adapter.TakeJournal()),
                 Sorted({"logout " + QByteArray::number(handle7), "logout " + QByteArray::number(handle8)}));
        // Handles and states are left as they are.
        QCOMPARE(DeviceRef(dm->GetDevice(9))->LoginHandle, kForeignHandle);
        QCOMPARE(DeviceRef(dm->GetDevice(7))->LoginHandle, handle7);
        QCOMPARE(dm->GetLoginState(7), 2);
    }

    // Two devices logged in, and the adapter's log-outs do not return (as an SDK waiting on devices that stopped
    // answering, deaf to the close's cut-off): the hub's release returns all the same, both log-outs begun, no later
    // than its bound after the same release with log-outs that return at once, measured beside it; they are counted
    // as left running until they return, and their threads are joined then.
    void logoutsThatDoNotReturnEndTogetherWithinTheBound()
    {
        const qint64 prompt = ReleaseWithTwoLogins(false);
        if (QTest::currentTestFailed())
            return;
        const qint64 held = ReleaseWithTwoLogins(true);
        if (QTest::currentTestFailed())
            return;
        qInfo("the release took %lld ms with log-outs that return at once, %lld ms with log-outs that do not return",
              static_cast<long long>(prompt), static_cast<long long>(held));
        // The margin grows with the release measured beside it: on a loaded machine both slow down alike.
        QVERIFY2(held <= prompt + kHubStopBoundMs + kMarginMs + prompt,
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(held).arg(prompt)));
    }

private:
    // A hub whose threads run logs devices 7 and 8 in; its release, the log-outs held by the adapter or not, is
    // timed (in ms). Both log-outs begin before the release returns; held ones are counted as left running until
    // they are let go, then joined.
    qint64 ReleaseWithTwoLogins(bool held)
    {
        m_run.reset(new Run);
        m_run->kit.reset(new HubTestKit({0}, true));
        [&] { QVERIFY2(m_run->kit->Ok(), qPrintable(m_run->kit->Error())); }();
        if (QTest::currentTestFailed())
            return -1;
        m_run->kit->LoadDevices({{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
        FakeAdapter adapter = m_run->kit->Adapter(0);
        // Whatever a check says, the log-outs are let go and joined before the adapter is unloaded.
        struct LetGoAtEnd
        {
            FakeAdapter adapter;
            ~LetGoAtEnd()
            {
                adapter.Script("logout-hold", 0);
                CDeviceCutOff::JoinLeftWork(StateWait::kMs);
            }
        } letGoAtEnd{adapter};
        CLogicMdl *hub = new CLogicMdl;
        hub->SetUiCallback(&UiRecords::Callback, &m_run->ui);
        CDataManager *dm = CDataManager::GetInstance();
        for (int device : {7, 8}) {
            MdlMessage added = Notify(203, device);
            hub->PostRequest(&added);
        }
        const bool loggedIn = QTest::qWaitFor([dm] { return dm->GetLoginState(7) == 2 && dm->GetLoginState(8) == 2; },
                                              StateWait::kMs);
        const int handle7 = DeviceRef(dm->GetDevice(7))->LoginHandle;
        const int handle8 = DeviceRef(dm->GetDevice(8))->LoginHandle;
        adapter.TakeJournal();
        adapter.Script("logout-hold", held ? 1 : 0);

        QElapsedTimer clock;
        clock.start();
        {
            // Log-outs made one after another, or waited for without a bound, never let the release return.
            RunDeadline deadline(StateWait::kMs, "the hub's release with log-outs that do not return");
            CLogicMdl::Release(hub, kHubStopBoundMs);
        }
        const qint64 releasedIn = clock.elapsed();
        [&] {
            QVERIFY(loggedIn);
            // Both began while neither has returned: side by side.
            QCOMPARE(Sorted(adapter.TakeJournal()),
                     Sorted({"logout " + QByteArray::number(handle7), "logout " + QByteArray::number(handle8)}));
            QCOMPARE(CProcessExit::ThreadsLeftRunning(), held);
            QCOMPARE(CDeviceCutOff::LeftWorkCount(), held ? 2 : 0);

            adapter.Script("logout-hold", 0);
            WAIT_VERIFY(!CProcessExit::ThreadsLeftRunning());
            QCOMPARE(CDeviceCutOff::JoinLeftWork(StateWait::kMs), 0);
            QCOMPARE(CDeviceCutOff::LeftWorkCount(), 0);
        }();
        return QTest::currentTestFailed() ? -1 : releasedIn;
    }
};

QTEST_GUILESS_MAIN(TestEndLogouts)
#include "tst_endlogouts.moc"
