// Every live pane meant to play plays once its device is logged in, through the whole program and for every make:
// panes restored at the start from the last run's layout while their devices are away or refuse the password, a
// device lost again at each request after its login (the stream's request among them), and a device that keeps
// dropping its connection for a while and then stays. Each pane asks its device for the stream again and shows it
// moving, and no pane stays waiting once it plays.
#include "mainwindowfixture.h"
#include "windowguard.h"

#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

struct Make
{
    const char *name;
    int factory;
    int requests; // the device answers on its login's connection after the login, its stream's among them
};

// One device of each make, in panes 0-4, each showing its channel 0. Rowan, Maple and Cedar subscribe to alarms,
// read two channel names and ask for the stream; Larch subscribes and asks for the stream; Spruce asks for it.
const Make kMakes[] = {{"rowan", 0, 4}, {"larch", 4, 2}, {"spruce", 6, 1}, {"maple", 3, 4}, {"cedar", 11, 4}};
const int kMakeCount = int(sizeof kMakes / sizeof kMakes[0]);
const int kFirstId = 31;
// From a device's return (or its last drop) to its pane moving: the queue's turns and pauses, a login, the
// reconnect timer's tick and the stream's first pictures, with room for a loaded machine.
const int kPlaysWithin = 60000;

QString DevsimConfig()
{
    QString text;
    for (const Make &make : kMakes) {
        const QString name = QLatin1String(make.name);
        text += QStringLiteral("[device %1]\nmake = %2\nkind = DVR\nchannels = 2\nfps = 12\n")
                    .arg(name, name == QLatin1String("cedar") ? QStringLiteral("maple") : name);
        if (name == QLatin1String("larch") || name == QLatin1String("maple") || name == QLatin1String("cedar"))
            text += QStringLiteral("type-code = 20\nfirst-channel = 1\n");
    }
    return text;
}

struct PaneFacts
{
    int state;
    int deviceId;
    int reconnecting;
    int stripes; // of the picture shown; 0 or less without one
};

PaneFacts Pane(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *p = ctx->GetLivePane(pane);
    QWidget *owner;
    PaneFacts facts{};
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        owner = p->owner;
        facts = PaneFacts{p->state, p->deviceId, p->reconnecting, 0};
    }
    facts.stripes = owner ? devsim::StripesIn(owner->grab().toImage()) : -1;
    return facts;
}

// The pane shows its device's channel 0 (one stripe) and no longer waits.
bool Plays(int pane)
{
    const PaneFacts f = Pane(pane);
    return f.state == 1 && f.deviceId == kFirstId + pane && f.reconnecting == 0 && f.stripes == 1;
}

QImage Picture(int pane)
{
    QWidget *owner = CAppContext::GetInstance()->GetLivePane(pane)->owner;
    return owner ? owner->grab().toImage() : QImage();
}

bool Moves(int pane)
{
    const QImage from = Picture(pane);
    return QTest::qWaitFor([&] { return Picture(pane) != from; }, 10000);
}

int JournalLines(CDevsimFixture &sim, const char *device, const char *prefix)
{
    int n = 0;
    for (const QString &line : sim.Journal(QLatin1String(device)))
        n += line.startsWith(QLatin1String(prefix));
    return n;
}

int StreamStarts(CDevsimFixture &sim, const char *device)
{
    return JournalLines(sim, device, "stream-start");
}

} // namespace

class TestLivePanesBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void restoredPanesPlayOnceDevicesAnswer_data();
    void restoredPanesPlayOnceDevicesAnswer();
    void lossAfterTheLoginReplayed_data();
    void lossAfterTheLoginReplayed();
    void flappingThenStable();
    void busyStreamBacksOff();
    void flappingInTurn();

private:
    // The main window over the five devices, their panes restored from the last run's layout.
    CMainWidget *OpenWindow(CMainWindowTree &tree);
    // Every pane plays within the time from since (from now when it is not started), or the test fails naming
    // those that do not.
    void AllPlay(QElapsedTimer since, const char *what);

    std::unique_ptr<CDevsimFixture> m_sim;
};

void TestLivePanesBack::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
    QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(DevsimConfig()), qPrintable(m_sim->Error()));
}

void TestLivePanesBack::cleanup()
{
    for (const Make &make : kMakes) {
        const QString name = QLatin1String(make.name);
        m_sim->AfterLogin(name, QStringLiteral("none"), 0);
        m_sim->CommandOk(QStringLiteral("busy %1 stream 0").arg(name));
        m_sim->SetPassword(name, QString());
        // A device left away would fail the next row for a reason of this one's.
        QVERIFY2(m_sim->Back(name), qPrintable(m_sim->Error()));
        m_sim->ClearJournal(name);
    }
}

CMainWidget *TestLivePanesBack::OpenWindow(CMainWindowTree &tree)
{
    QList<FixtureDevice> devices;
    QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n"
                        "<monitor ScreenNumber=\"9\" bProj=\"0\" ProjName=\"\">\n";
    for (int i = 0; i < kMakeCount; ++i) {
        const QString name = QLatin1String(kMakes[i].name);
        devices << FixtureDevice{kFirstId + i, name, m_sim->DeviceAddress(name), m_sim->DevicePort(name),
                                 kMakes[i].factory};
        layout += QStringLiteral("<Wnd WndNo=\"%1\" RealPlayType=\"1\" DevID=\"%2\" ChannelNo=\"0\" PlayStatus=\"1\" "
                                 "ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n")
                      .arg(i)
                      .arg(kFirstId + i)
                      .toUtf8();
    }
    layout += "</monitor>\n</preview>\n";
    tree.Login(QStringLiteral("admin"), 0, devices);
    QFile file(tree.Root() + QStringLiteral("/User/admin/preview.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(layout) != layout.size())
        return nullptr;
    file.close();
    CDataManager::GetInstance()->m_settings.recoverPreview = true;
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->show();
    w->RestorePreview();
    return w;
}

void TestLivePanesBack::AllPlay(QElapsedTimer since, const char *what)
{
    if (!since.isValid())
        since.start();
    QStringList late;
    QStringList figures;
    for (int i = 0; i < kMakeCount; ++i) {
        const int left = int(qMax<qint64>(0, kPlaysWithin - since.elapsed()));
        if (!QTest::qWaitFor([i] { return Plays(i); }, left)) {
            const PaneFacts f = Pane(i);
            late << QStringLiteral("%1 (state %2, device %3, waiting %4, stripes %5, stream asked %6 times)")
                        .arg(QLatin1String(kMakes[i].name))
                        .arg(f.state)
                        .arg(f.deviceId)
                        .arg(f.reconnecting)
                        .arg(f.stripes)
                        .arg(StreamStarts(*m_sim, kMakes[i].name));
            continue;
        }
        figures << QStringLiteral("%1 %2 ms").arg(QLatin1String(kMakes[i].name)).arg(since.elapsed());
    }
    QVERIFY2(late.isEmpty(), qPrintable(QStringLiteral("%1: not playing %2 s later: %3")
                                            .arg(QLatin1String(what))
                                            .arg(kPlaysWithin / 1000)
                                            .arg(late.join(QStringLiteral(", ")))));
    qInfo("%s: %s", what, qPrintable(figures.join(QStringLiteral(", "))));
    for (int i = 0; i < kMakeCount; ++i) {
        QVERIFY2(Moves(i), kMakes[i].name);
        QVERIFY2(StreamStarts(*m_sim, kMakes[i].name) > 0, kMakes[i].name);
    }
}

void TestLivePanesBack::restoredPanesPlayOnceDevicesAnswer_data()
{
    QTest::addColumn<bool>("refusing");
    QTest::newRow("away at the start") << false;
    QTest::newRow("refusing the password at the start") << true;
}

// The last run's panes are restored while every device is away (or refuses the password); the devices answer a
// few seconds later (or the user corrects the password) and each pane plays.
void TestLivePanesBack::restoredPanesPlayOnceDevicesAnswer()
{
    QFETCH(bool, refusing);
    for (const Make &make : kMakes) {
        const QString name = QLatin1String(make.name);
        QVERIFY(refusing ? m_sim->SetPassword(name, QStringLiteral("changed")) : m_sim->Away(name));
    }
    CMainWindowTree tree;
    WindowGuard guard{OpenWindow(tree)};
    QVERIFY(guard.w);
    CDataManager *dm = CDataManager::GetInstance();
    // Every device has been tried and not logged in.
    for (int i = 0; i < kMakeCount; ++i)
        WAIT_VERIFY(dm->GetLoginState(kFirstId + i) != 2);
    QTest::qWait(3000);
    for (int i = 0; i < kMakeCount; ++i)
        QCOMPARE(dm->GetLoginState(kFirstId + i) == 2, false);

    // A refused password is tried again only after minutes (a camera locks the account), at once when the user
    // corrects it: here, to the password the devices were given.
    for (int i = 0; i < kMakeCount; ++i) {
        const QString name = QLatin1String(kMakes[i].name);
        if (!refusing) {
            QVERIFY2(m_sim->Back(name), qPrintable(m_sim->Error()));
            continue;
        }
        DEVICE_INFO corrected;
        corrected.Clear();
        DEVICE_INFO *stored = dm->GetDevice(kFirstId + i);
        QVERIFY(stored);
        corrected = *stored;
        stored->Release();
        corrected.RefCount = 0;
        DEVICE_INFO::SetText(corrected.PassWord, sizeof corrected.PassWord, "changed");
        QCOMPARE(guard.w->UpdateDevice(corrected), 0);
    }
    QElapsedTimer back;
    back.start();
    AllPlay(back, refusing ? "refusing at the start, then its password corrected" : "away at the start, then back");
    Close(guard);
}

void TestLivePanesBack::lossAfterTheLoginReplayed_data()
{
    QTest::addColumn<int>("answers");
    for (int answers = 0; answers <= 4; ++answers)
        QTest::addRow("dropped after %d answers", answers) << answers;
}

// Every device, its pane playing, drops its connections; it answers its next login and that many further requests
// (the login's reads, the stream's request and the like; every make that makes so many) and drops them again; then
// it stays.
void TestLivePanesBack::lossAfterTheLoginReplayed()
{
    QFETCH(int, answers);
    CMainWindowTree tree;
    WindowGuard guard{OpenWindow(tree)};
    QVERIFY(guard.w);
    AllPlay(QElapsedTimer(), "at the start");

    QList<const Make *> armed;
    for (const Make &make : kMakes) {
        const QString name = QLatin1String(make.name);
        QVERIFY(m_sim->ClearJournal(name));
        if (answers <= make.requests) {
            QVERIFY(m_sim->AfterLogin(name, QStringLiteral("drop"), answers));
            armed << &make;
        }
        QVERIFY(m_sim->Drop(name));
    }
    // Each device armed drops again after its next login's answers.
    for (const Make *make : armed)
        QVERIFY2(QTest::qWaitFor([&] { return JournalLines(*m_sim, make->name, "drop") >= 2; }, 30000), make->name);
    QElapsedTimer dropped;
    dropped.start();
    AllPlay(dropped, QTest::currentDataTag());
    Close(guard);
}

// Every device drops its connections after each login's first answer for a while, then stays: each pane plays
// again.
void TestLivePanesBack::flappingThenStable()
{
    CMainWindowTree tree;
    WindowGuard guard{OpenWindow(tree)};
    QVERIFY(guard.w);
    AllPlay(QElapsedTimer(), "at the start");

    const int flapMs = qEnvironmentVariableIsSet("FLAP_MS") ? qEnvironmentVariableIntValue("FLAP_MS") : 12000;
    QElapsedTimer flapping;
    flapping.start();
    for (const Make &make : kMakes)
        QVERIFY(m_sim->Drop(QLatin1String(make.name)));
    while (flapping.elapsed() < flapMs) {
        for (const Make &make : kMakes)
            QVERIFY(m_sim->AfterLogin(QLatin1String(make.name), QStringLiteral("drop"), 1));
        QTest::qWait(400);
    }
    for (const Make &make : kMakes) {
        const QString name = QLatin1String(make.name);
        QVERIFY(m_sim->AfterLogin(name, QStringLiteral("none"), 0));
        QVERIFY(m_sim->ClearJournal(name));
    }
    QElapsedTimer stable;
    stable.start();
    AllPlay(stable, "flapping, then stable");
    Close(guard);
}

// The Rowan recorder answers every stream start Busy for a while (BUSY_MS, 20 s unless set): its pane asks again after
// pauses growing from 2 s to 32 s (not once a second), and plays within 45 s once the recorder takes the stream.
void TestLivePanesBack::busyStreamBacksOff()
{
    const int busyMs = qEnvironmentVariableIsSet("BUSY_MS") ? qEnvironmentVariableIntValue("BUSY_MS") : 20000;
    QVERIFY(m_sim->CommandOk(QStringLiteral("busy rowan stream 100000")));
    CMainWindowTree tree;
    WindowGuard guard{OpenWindow(tree)};
    QVERIFY(guard.w);
    QVERIFY(QTest::qWaitFor([this] { return JournalLines(*m_sim, "rowan", "busy stream-start") > 0; }, 30000));
    QTest::qWait(busyMs); // the recorder stays busy this long
    const int asked = JournalLines(*m_sim, "rowan", "busy stream-start");
    // The first ask, then one after each pause that ends within the time (2, 6, 14, 30, 62 s, ... from it); one more
    // for a tick that falls late.
    int allowed = 1;
    for (int pause = 2000, at = pause; at <= busyMs; pause = qMin(pause * 2, 32000), at += pause)
        ++allowed;
    QVERIFY(m_sim->CommandOk(QStringLiteral("busy rowan stream 0")));
    QElapsedTimer free;
    free.start();
    QVERIFY2(asked <= allowed + 1,
             qPrintable(QStringLiteral("%1 stream starts in %2 s busy").arg(asked).arg(busyMs / 1000)));
    QVERIFY2(QTest::qWaitFor([] { return Plays(0); }, 45000),
             qPrintable(QStringLiteral("not playing 45 s after the recorder took streams again")));
    qInfo("busy %d s: %d stream starts asked; playing %lld ms after", busyMs / 1000, asked,
          static_cast<long long>(free.elapsed()));
    QVERIFY(Moves(0));
    Close(guard);
}

// Each device in turn drops its connections after each login's first answer for a while, then stays, while the next
// one flaps; two rounds. Each pane plays again within kPlaysAfterTurn of its own device's flapping's end, also while
// the queue is busy with the next device's logins.
void TestLivePanesBack::flappingInTurn()
{
    const int kPlaysAfterTurn = 75000;
    const int turnMs =
        qEnvironmentVariableIsSet("FLAP_TURN_MS") ? qEnvironmentVariableIntValue("FLAP_TURN_MS") : 6000;
    CMainWindowTree tree;
    WindowGuard guard{OpenWindow(tree)};
    QVERIFY(guard.w);
    AllPlay(QElapsedTimer(), "at the start");

    struct Back
    {
        int pane;
        int round;
        QElapsedTimer since; // the end of the device's flapping
    };
    QList<Back> waiting;
    QStringList figures;
    QStringList late;
    // Panes whose devices' flapping is over and that play again are done; the ones past their time have failed.
    auto look = [&] {
        for (auto it = waiting.begin(); it != waiting.end();) {
            const QString what = QStringLiteral("%1 (round %2)").arg(QLatin1String(kMakes[it->pane].name)).arg(it->round);
            if (Plays(it->pane)) {
                figures << QStringLiteral("%1 %2 ms").arg(what).arg(it->since.elapsed());
                it = waiting.erase(it);
            } else if (it->since.elapsed() > kPlaysAfterTurn) {
                const PaneFacts f = Pane(it->pane);
                late << QStringLiteral("%1 (state %2, waiting %3, stream asked %4 times)")
                            .arg(what)
                            .arg(f.state)
                            .arg(f.reconnecting)
                            .arg(StreamStarts(*m_sim, kMakes[it->pane].name));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < kMakeCount; ++i) {
            const QString name = QLatin1String(kMakes[i].name);
            QElapsedTimer flapping;
            flapping.start();
            QVERIFY(m_sim->Drop(name));
            while (flapping.elapsed() < turnMs) {
                QVERIFY(m_sim->AfterLogin(name, QStringLiteral("drop"), 1));
                QTest::qWait(400);
                look();
            }
            QVERIFY(m_sim->AfterLogin(name, QStringLiteral("none"), 0));
            QVERIFY(m_sim->ClearJournal(name));
            Back back{i, round, QElapsedTimer()};
            back.since.start();
            waiting << back;
        }
    }
    while (!waiting.isEmpty()) {
        QTest::qWait(200);
        look();
    }
    qInfo("flapping in turn, playing again after the turn's end: %s", qPrintable(figures.join(QStringLiteral(", "))));
    QVERIFY2(late.isEmpty(), qPrintable(QStringLiteral("not playing %1 s after their flapping: %2")
                                            .arg(kPlaysAfterTurn / 1000)
                                            .arg(late.join(QStringLiteral(", ")))));
    Close(guard);
}

QTEST_MAIN(TestLivePanesBack)
#include "tst_livepanesback.moc"
