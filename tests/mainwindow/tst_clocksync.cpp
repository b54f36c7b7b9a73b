// The daily device clock synchronisation of the main window against
// simulated recorders, with the clock held by the test.
#include "mainwindowfixture.h"

#include "core/languagemanage.h"
#include "devsimfixture.h"
#include "gateandyard.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QLoggingCategory>
#include <QtTest>

#include <memory>

namespace {

// Monday 14 December 2026.
const QDate kMonday(2026, 12, 14);

QDateTime At(const QDate &day, const QString &time)
{
    return QDateTime(day, QTime::fromString(time, QStringLiteral("hh:mm:ss.zzz")));
}

} // namespace

class TestClockSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mondayOncePerLoggedInDevice();
    void ticks_data();
    void ticks();

private:
    // Runs the ticks (the window's own timer runs too, on the same clock); the records that went out.
    QList<MdlMessage> Tick(const QList<QDateTime> &ticks);

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<CMainWindowTree> m_tree;
    CMainWidget *m_window = nullptr;
    QDateTime m_now;
    QList<MdlMessage> m_records;
    QString m_clockKey; // the journal entry of a clock write
};

void TestClockSync::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml")));
    // The line per device whose clock is written is a trace of the device calls, written only when asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("orv3.sdk.debug=true"));
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(GateAndYardConfig()), qPrintable(m_sim->Error()));
    m_tree.reset(new CMainWindowTree);
    // The third device has nobody behind its port: it never logs in.
    m_tree->Login(QStringLiteral("admin"), 0,
                  GateAndYard(*m_sim) << FixtureDevice{13, QStringLiteral("Away"), QStringLiteral("127.0.0.1"), 1});
    QFile config(CDataManager::GetInstance()->GetUserFolder() + QStringLiteral("/Config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Time]\nisCheck=3\nCheckTime=03:00:00\n");
    config.close();
    CDataManager::GetInstance()->SetProgramFolder(m_tree->Bin());
    CDataManager::GetInstance()->LoadConfig();
    QCOMPARE(CDataManager::GetInstance()->m_settings.clockCheck, 3u);

    m_now = At(kMonday, QStringLiteral("01:00:00.000"));
    CMainWidget::SetClockSource([this] { return m_now; });
    CMainWidget::SetClockSyncObserver([this](const MdlMessage &m) { m_records << m; });
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    QVERIFY(m_sim->WaitForJournal(QStringLiteral("gate"), QStringLiteral("login"), 30000));
    QVERIFY(m_sim->WaitForJournal(QStringLiteral("yard"), QStringLiteral("login"), 30000));
    auto handle = [](int id) {
        DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(id);
        const int h = d ? d->LoginHandle : 0;
        if (d)
            d->Release();
        return h;
    };
    WAIT_VERIFY(handle(11) != 0 && handle(12) != 0);
    QCOMPARE(handle(13), 0);
}

void TestClockSync::cleanupTestCase()
{
    CMainWidget::SetClockSource(nullptr);
    CMainWidget::SetClockSyncObserver(nullptr);
    if (m_window) {
        m_window->CloseAllWork();
        delete m_window;
    }
    m_tree.reset();
    m_sim.reset();
}

QList<MdlMessage> TestClockSync::Tick(const QList<QDateTime> &ticks)
{
    m_records.clear();
    for (const QDateTime &t : ticks) {
        m_now = t;
        m_window->CheckClockSync();
        QCoreApplication::processEvents(); // the window's own timer may tick here as well
    }
    return m_records;
}

void TestClockSync::mondayOncePerLoggedInDevice()
{
    for (const char *device : {"gate", "yard"})
        QVERIFY(m_sim->ClearJournal(QLatin1String(device)));
    const int pending = CAppContext::GetInstance()->PendingCount();
    QList<MdlMessage> records;
    const QByteArray err = CaptureStderr([&] { records = Tick({At(kMonday, QStringLiteral("03:00:00.400"))}); });
    QCOMPARE(records.size(), 2);
    QList<int> devices;
    for (const MdlMessage &m : records) {
        QCOMPARE(int(m.code), 275);
        QCOMPARE(int(m.kind), int(MDL_KIND_NOTIFY));
        devices << m.param[MDL_PARAM_DEVICE];
    }
    QCOMPARE(devices, QList<int>({11, 12}));
    QCOMPARE(err.count("Time Checked!"), 2);
    QCOMPARE(CAppContext::GetInstance()->PendingCount(), pending); // nothing waits for an answer

    // Each recorder had its clock written, the one without a login nothing.
    for (const char *device : {"gate", "yard"}) {
        QVERIFY(m_sim->WaitForJournal(QLatin1String(device), QStringLiteral("config-set wirecore.45 "), 10000));
        QStringList writes;
        for (const QString &entry : m_sim->Journal(QLatin1String(device)))
            if (entry.startsWith(QStringLiteral("config-set wirecore.45 "))) // the device clock
                writes << entry;
        QCOMPARE(writes.size(), 1);
    }

    // The rest of the day: nothing more. Tuesday at the same time: nothing (Monday only).
    QVERIFY(Tick({At(kMonday, QStringLiteral("03:00:01.000")), At(kMonday, QStringLiteral("03:00:02.500"))}).isEmpty());
    QVERIFY(Tick({At(kMonday.addDays(1), QStringLiteral("03:00:00.000")),
                  At(kMonday.addDays(1), QStringLiteral("03:00:01.000"))})
                .isEmpty());
}

void TestClockSync::ticks_data()
{
    QTest::addColumn<QString>("checkTime");
    QTest::addColumn<QList<QDateTime>>("ticks");
    QTest::addColumn<int>("syncs"); // of the two devices each
    // Each row on a Monday of its own.
    static int week = 1;
    auto monday = [] { return kMonday.addDays(14 * week++); };
    QDate d = monday();
    QTest::newRow("late tick still syncs") << "03:00:00"
                                           << QList<QDateTime>{At(d, "02:59:59.900"), At(d, "03:00:01.000")} << 1;
    d = monday();
    QTest::newRow("two ticks in the second") << "03:00:00"
                                             << QList<QDateTime>{At(d, "03:00:00.100"), At(d, "03:00:00.900")} << 1;
    d = monday();
    QTest::newRow("last tick of the window") << "03:00:00" << QList<QDateTime>{At(d, "03:00:04.999")} << 1;
    d = monday();
    QTest::newRow("past the window") << "03:00:00" << QList<QDateTime>{At(d, "03:00:05.000"), At(d, "04:00:00.000")}
                                     << 0;
    d = monday();
    QTest::newRow("before the time") << "03:00:00" << QList<QDateTime>{At(d, "02:59:59.999")} << 0;
    d = monday();
    QTest::newRow("two Mondays") << "03:00:00" << QList<QDateTime>{At(d, "03:00:00.000"), At(d.addDays(7), "03:00:02.000")}
                                 << 2;
    d = monday();
    QTest::newRow("window past midnight belongs to Monday")
        << "23:59:58" << QList<QDateTime>{At(d.addDays(1), "00:00:01.000"), At(d.addDays(1), "00:00:02.000")} << 1;
    d = monday();
    QTest::newRow("Sunday's window into Monday") << "23:59:58" << QList<QDateTime>{At(d, "00:00:01.000")} << 0;
    d = monday();
    QTest::newRow("a new time the same day") << "03:00:00"
                                             << QList<QDateTime>{At(d, "03:00:00.000"), At(d, "05:00:00.000")} << 2;
}

void TestClockSync::ticks()
{
    QFETCH(QString, checkTime);
    QFETCH(QList<QDateTime>, ticks);
    QFETCH(int, syncs);
    SettingsBlock &settings = CDataManager::GetInstance()->m_settings;
    settings.clockCheckTime = QTime::fromString(checkTime, QStringLiteral("hh:mm:ss"));
    if (QByteArray(QTest::currentDataTag()) == "a new time the same day") {
        // The set time moves on after the first sync of the day.
        m_records.clear();
        m_now = ticks[0];
        m_window->CheckClockSync();
        settings.clockCheckTime = QTime(5, 0, 0);
        m_now = ticks[1];
        m_window->CheckClockSync();
        QCOMPARE(m_records.size(), 2 * syncs);
    } else {
        QCOMPARE(Tick(ticks).size(), 2 * syncs);
    }
    settings.clockCheckTime = QTime(3, 0, 0);
}

QTEST_MAIN(TestClockSync)
#include "tst_clocksync.moc"
