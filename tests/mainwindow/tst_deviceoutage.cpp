// A lost device through the whole program, for every make: a simulated device shown in a live pane goes away or
// stops answering. The program says so ("The device is disconnected" in its login trace, one disconnection alarm),
// the pane goes empty and waits for the device, and once the device is back the pane shows it moving again; a device
// back with another password is told once, with the reason, and shown again once the user corrects the password. The time
// from the loss to the empty pane is printed per make. A device lost at each login is logged in again after growing
// pauses.
#include "mainwindowfixture.h"
#include "noticekit.h"
#include "windowguard.h"

#include "alarms/alarmnoticewidget.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/logdatabase.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <QtTest>

#include <cstring>

namespace {

const int kDevice = 11;
// Three keep-alive intervals of silence make a loss; the rest is room for a loaded machine.
const int kEmptyWithin = 20000;

// The make's device line for devsim.
QString DeviceConfig(const QString &make)
{
    QString text = QStringLiteral("[device nvr]\nmake = %1\nkind = DVR\nchannels = 2\nfps = 12\n")
                       .arg(make == QLatin1String("cedar") ? QStringLiteral("maple") : make);
    if (make == QLatin1String("larch") || make == QLatin1String("maple") || make == QLatin1String("cedar"))
        text += QStringLiteral("type-code = 20\nfirst-channel = 1\n");
    return text;
}

// Disconnection alarms (type 7) of the device in the notice window.
int DisconnectAlarms(CAlarmNoticeWidget *w)
{
    int n = 0;
    for (int id : w->AlarmIds()) {
        AlarmPoolRecord r;
        std::memset(&r, 0, sizeof r);
        if (CAppContext *ctx = CAppContext::PeekInstance())
            ctx->CopyAlarmRecord(id, &r);
        n += int(r.deviceId) == kDevice && r.alarmType == 7;
    }
    return n;
}

struct PaneState
{
    int reconnecting;
    int stripes;   // of the picture shown; 0 or less without one
};

int LoginHandle()
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(kDevice);
    if (!device)
        return 0;
    const int handle = device->LoginHandle;
    device->Release();
    return handle;
}

// The main window over the one recorder of the given make, shown with its system notices and its log open; null
// when the log does not open.
CMainWidget *OpenOnRecorder(CDevsimFixture &sim, CMainWindowTree &tree, int factory)
{
    tree.Login(QStringLiteral("admin"), 0,
               {{kDevice, QStringLiteral("Recorder"), sim.DeviceAddress("nvr"), sim.DevicePort("nvr"), factory}});
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    CDataManager *dm = CDataManager::GetInstance();
    if (!dm->m_logDb.Open(tree.Bin())) {
        WindowGuard closed{w};
        return nullptr;
    }
    dm->m_logDb.CreateTables();
    if (auto *notices = w->findChild<CAlarmNoticeWidget *>())
        notices->slot_ChangeBtnSelect(4);
    w->show();
    return w;
}

PaneState Pane0()
{
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(0);
    QWidget *owner;
    int reconnecting;
    {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        owner = p->owner;
        reconnecting = p->reconnecting;
    }
    return PaneState{reconnecting, owner ? devsim::StripesIn(owner->grab().toImage()) : -1};
}

QImage Picture0()
{
    QWidget *owner = CAppContext::GetInstance()->GetLivePane(0)->owner;
    return owner ? owner->grab().toImage() : QImage();
}

// The pane's picture changes within the time.
bool Moves(int ms)
{
    const QImage from = Picture0();
    return QTest::qWaitFor([&] { return Picture0() != from; }, ms);
}

} // namespace

class TestDeviceOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The skin's missing pictures would use up the warnings before the figures are printed. The losses are
        // traced with the logins, which the program writes only when asked.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false\norv3.login.debug=true"));
        QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }

    void lostDeviceShownAndBack_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<int>("factory");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("newPassword");
        QTest::newRow("Rowan away") << "rowan" << 0 << "away" << false;
        QTest::newRow("Larch away") << "larch" << 4 << "away" << false;
        QTest::newRow("Spruce away") << "spruce" << 6 << "away" << false;
        QTest::newRow("Maple stops answering") << "maple" << 3 << "silent" << false;
        QTest::newRow("Cedar stops answering") << "cedar" << 11 << "silent" << false;
        QTest::newRow("Larch stops answering") << "larch" << 4 << "silent" << false;
        QTest::newRow("Spruce stops answering") << "spruce" << 6 << "silent" << false;
        QTest::newRow("Larch back with another password") << "larch" << 4 << "away" << true;
        QTest::newRow("Spruce back with another password") << "spruce" << 6 << "away" << true;
    }

    void lostDeviceShownAndBack()
    {
        QFETCH(QString, make);
        QFETCH(int, factory);
        QFETCH(QString, how);
        QFETCH(bool, newPassword);
        CDevsimFixture sim;
        QVERIFY2(sim.Start(DeviceConfig(make)), qPrintable(sim.Error()));
        CMainWindowTree tree;
        WindowGuard guard{OpenOnRecorder(sim, tree, factory)};
        CDataManager *dm = CDataManager::GetInstance();
        QVERIFY(guard.w);
        auto *notices = guard.w->findChild<CAlarmNoticeWidget *>();
        QVERIFY(notices);
        WAIT_COMPARE(dm->GetLoginState(kDevice), 2);
        CDeviceHandle::GetInstance()->OpenVideo(kDevice, 0, 1, 0, 1);
        WAIT_COMPARE(Pane0().stripes, 1);
        QVERIFY(Moves(10000));

        qint64 emptyMs = -1;
        const QByteArray debug = CaptureStderr([&] {
            QElapsedTimer lost;
            lost.start();
            QVERIFY(sim.CommandOk(how + QStringLiteral(" nvr")));
            QVERIFY(QTest::qWaitFor([] { const PaneState p = Pane0(); return p.reconnecting == 1 && p.stripes <= 0; },
                                    kEmptyWithin));
            emptyMs = lost.elapsed();
            WAIT_COMPARE(DisconnectAlarms(notices), 1);
        });
        QVERIFY2(emptyMs >= 0, "the pane kept its picture");
        qInfo("%s %s: pane empty %lld ms after the loss", qPrintable(make), qPrintable(how),
              static_cast<long long>(emptyMs));
        QVERIFY2(debug.contains("The device is disconnected"), debug.right(2000).constData());

        if (newPassword) {
            QVERIFY(sim.SetPassword(QStringLiteral("nvr"), QStringLiteral("changed")));
            QVERIFY(sim.ClearJournal(QStringLiteral("nvr")));
            QVERIFY(sim.Back(QStringLiteral("nvr")));
            const QString line = WrongPassword(QStringLiteral("Recorder"));
            WAIT_COMPARE(NoticeRows(notices, line), 1);
            // The login queue tries once more after a short pause (then only after minutes: a camera locks the
            // account): still one line, and the pane still waits.
            WAIT_VERIFY(Refusals(sim, QStringLiteral("nvr")) >= 2);
            QCOMPARE(NoticeRows(notices, line), 1);
            QCOMPARE(Pane0().reconnecting, 1);
            // The user corrects the password: tried at once.
            DEVICE_INFO corrected;
            corrected.Clear();
            DEVICE_INFO *stored = dm->GetDevice(kDevice);
            QVERIFY(stored);
            corrected = *stored;
            stored->Release();
            corrected.RefCount = 0;
            DEVICE_INFO::SetText(corrected.PassWord, sizeof corrected.PassWord, "changed");
            QCOMPARE(guard.w->UpdateDevice(corrected), 0);
        } else {
            QVERIFY(sim.Back(QStringLiteral("nvr")));
        }
        QElapsedTimer back;
        back.start();
        WAIT_VERIFY(Pane0().reconnecting == 0 && Pane0().stripes == 1);
        qInfo("%s %s: picture again %lld ms after the device's return", qPrintable(make), qPrintable(how),
              static_cast<long long>(back.elapsed()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(Moves(10000));
        QCOMPARE(DisconnectAlarms(notices), 1);
        dm->m_logDb.StopPurgeThread();
        dm->m_logDb.Close();
        Close(guard);
    }

    // A device lost again as soon as it is logged in (its connections dropped each time): each login again comes
    // after a longer pause, and each loss is one disconnection alarm and each login one "Login success" line.
    void flappingDeviceBacksOff()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(DeviceConfig(QStringLiteral("rowan"))), qPrintable(sim.Error()));
        CMainWindowTree tree;
        WindowGuard guard{OpenOnRecorder(sim, tree, 0)};
        CDataManager *dm = CDataManager::GetInstance();
        QVERIFY(guard.w);
        auto *notices = guard.w->findChild<CAlarmNoticeWidget *>();
        QVERIFY(notices);
        WAIT_COMPARE(dm->GetLoginState(kDevice), 2);
        const QString success =
            DeviceLabel(QStringLiteral("Recorder")) + CInitLanguage::Translate(QStringLiteral("Tip.Login success"));
        WAIT_COMPARE(NoticeRows(notices, success), 1);

        // The least pause before each login again, in seconds.
        const QList<int> least{2, 4, 8};
        QStringList figures;
        for (int drop = 0; drop < least.size(); ++drop) {
            const int handle = LoginHandle();
            QElapsedTimer t;
            t.start();
            QVERIFY(sim.Drop(QStringLiteral("nvr")));
            WAIT_VERIFY(dm->GetLoginState(kDevice) == 2 && LoginHandle() != handle);
            figures << QString::number(t.elapsed());
            QVERIFY2(t.elapsed() >= least[drop] * 1000, qPrintable(figures.join(QLatin1Char(' '))));
            WAIT_COMPARE(DisconnectAlarms(notices), drop + 1);
            WAIT_COMPARE(NoticeRows(notices, success), drop + 2);
        }
        qInfo("rowan dropped at each login: logged in again after %s ms", qPrintable(figures.join(QStringLiteral(", "))));
        QCOMPARE(DisconnectAlarms(notices), least.size());
        dm->m_logDb.StopPurgeThread();
        dm->m_logDb.Close();
        Close(guard);
    }
};

QTEST_MAIN(TestDeviceOutage)
#include "tst_deviceoutage.moc"
