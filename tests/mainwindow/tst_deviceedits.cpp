// The main window's device and group edits over a tree R > G1 > G2 with
// simulated recorders, its relays from other threads, and the alarm-list and
// operation-log line builders.
#include "mainwindowfixture.h"
#include "windowguard.h"

#include "core/handletable.h"
#include "core/languagemanage.h"
#include "data/devicelisttaken.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/commandpost.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QMap>
#include <QSignalSpy>
#include <QThread>
#include <QTreeWidgetItem>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// One Device line of data.xml. The texts go into the XML attributes unescaped, so they must hold
// no quotes, ampersands or angle brackets; group must be 0, 1 or 2, the groups LoginTree writes.
struct TreeDevice
{
    int id;
    int group;
    QString address;
    int port;
    QString password;
};

// Logs the store in as admin over R(0) > G1(1) > G2(2), the devices given.
void LoginTree(CMainWindowTree &tree, const QList<TreeDevice> &devices)
{
    // Writes the user's data.xml and fills the manager's user fields by hand, with no login
    // dialog. It has to run before the window is made, which starts from the loaded list.
    const QString folder = tree.Root() + QStringLiteral("/User/admin");
    QDir().mkpath(folder);
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"50\" />\n<DeviceInfo>\n");
    // The id appears twice in the line, so device 21 is also named Dev21, a name that tests look
    // for in the file.
    for (const TreeDevice &d : devices)
        xml += QStringLiteral("    <Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"Dev%1\" Adress=\"%2\" Port=\"%3\" "
                              "UserName=\"admin\" PassWord=\"%4\" TotalChannel=\"2\" DigitChannel=\"0\" "
                              "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"%5\" />\n")
                   .arg(d.id).arg(d.address).arg(d.port).arg(d.password).arg(d.group);
    // In an Org line, ID is the group itself and OrgID its parent: G2 has ID 2 and OrgID 1. The
    // root names itself as parent.
    xml += QStringLiteral("</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"R\">\n"
                          "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"G1\">\n"
                          "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"G2\" />\n"
                          "        </Org>\n    </Org>\n</OrgInfo>\n");
    QFile f(folder + QStringLiteral("/data.xml"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(xml.toUtf8());
    // Closed here so that the whole text is on disk before the manager reads the file below.
    f.close();
    CAppContext::SetProgramFolder(tree.Bin());
    CRecordIndexDB::SetProgramFolder(tree.Bin());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = folder;
    dm->GetCurrentUserInfo()->UserPower = 0;
    // Groups come first because each device refers to its group by OrgID.
    dm->LoadGroups();
    dm->LoadDevices();
}

// Returns an empty array when the file cannot be opened. A check that something is absent would
// pass on that, so callers also check for something that must be present.
QByteArray DataXml(CMainWindowTree &tree)
{
    QFile f(tree.Root() + QStringLiteral("/User/admin/data.xml"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Every record the device controller posts (the configure controller posts
// through it too), before it goes on to the hub. Records for held devices'
// 203 stop here, so the login module never hears of them.
struct PostJournal
{
    // Guards posts, as the poster can be called from other threads than the test's. held is filled
    // without the lock, so a test must set it before Install.
    std::mutex mutex;
    QList<MdlMessage> posts;
    std::set<int> held;

    void Install()
    {
        // The poster captures this journal. Tests declare the journal before the WindowGuard, so
        // that the guard is destroyed first.
        auto poster = [this](const MdlMessage &record) {
            {
                // The lock ends before the record goes on to the hub: a post made in answer on the
                // same thread would otherwise wait forever on this non-recursive mutex.
                std::lock_guard<std::mutex> lock(mutex);
                // Recorded before the held check, so a 203 for a held device is still counted
                // although it goes no further.
                posts.append(record);
                if (record.code == 203 && held.count(record.param[MDL_PARAM_DEVICE]))
                    return;
            }
            CCommandPost::PostCommand(record);
        };
        CDeviceHandle::GetInstance()->SetPoster(poster);
        CConfigureHandle::GetInstance()->SetPoster(poster);
    }
    // With device left at -1 the posts for all devices count. Each comparison adds 0 or 1 to n.
    int Count(int code, int device = -1)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const MdlMessage &m : posts)
            n += m.code == code && (device < 0 || m.param[MDL_PARAM_DEVICE] == device);
        return n;
    }
    // Called once the start is over, so that the counts cover only the action under test. held
    // stays as it was.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        posts.clear();
    }
};

// One spy per device signal of the window.
struct EditSpies
{
    // A spy sees only what is emitted after it is connected, so the moment a test creates this
    // decides which signals count. Tests with logins wait for them first.
    explicit EditSpies(CMainWidget *w)
        : added(w, &CMainWidget::sig_AddDevice), updated(w, &CMainWidget::sig_UpdateDevice),
          deleted(w, &CMainWidget::sig_DelDevice), treeItems(w, &CMainWidget::sig_DelDevTreeItem),
          toPlayback(w, &CMainWidget::sig_insertDeviceToPlaybackDlg),
          fromPlayback(w, &CMainWidget::sig_delGroupDevFromPlaybackDlg), groupAdded(w, &CMainWidget::sig_AddGroupOrg),
          groupDeleted(w, &CMainWidget::sig_DelGroupOrg), groupEdited(w, &CMainWidget::sig_EditGroupOrg)
    {
    }
    int Total() const
    {
        // Not sig_UpdateDevice and the playback insert: the device controller
        // emits them too, for its own login results.
        return added.size() + deleted.size() + treeItems.size() + fromPlayback.size() + groupAdded.size() +
               groupDeleted.size() + groupEdited.size();
    }
    QSignalSpy added, updated, deleted, treeItems, toPlayback, fromPlayback, groupAdded, groupDeleted, groupEdited;
};

// How often a spy saw this first argument (the device controller emits
// sig_UpdateDevice too, for its login results).
int CountOf(const QSignalSpy &spy, int id)
{
    // Tests compare this with a count taken before the action, or ask for a minimum, since the
    // controller can add signals of its own at any time.
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.value(0).toInt() == id;
    return n;
}

// Playback inserts with flag 1, the window's own for an added device. The
// device controller's, for login results and state changes, carry 0 and can
// come at any time from its thread while devices log in.
int AddedToPlayback(const QSignalSpy &spy, int id = -1)
{
    // With the default id every device counts. For the signals (24, 1) and (21, 0) the result is
    // 1, as the second carries the controller's flag.
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.value(1).toInt() == 1 && (id < 0 || args.value(0).toInt() == id);
    return n;
}

// A copy to edit and hand back to the window without touching the stored record. GetDevice hands
// out a counted reference that must be released; the copy is nobody's reference, so its RefCount
// is set to 0. An unknown id gives a cleared record.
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

// A GUI-thread receiver of the relay signals: what arrived, in order, and on
// which thread.
class RelayReceiver : public QObject
{
public:
    // Every connection has this object as its context, so a signal emitted on another thread is
    // queued to the thread the receiver was made on. Calls are written down as short texts, which
    // lets a test compare a whole sequence at once.
    explicit RelayReceiver(CMainWidget *w)
    {
        auto note = [this](const QString &what) {
            // Once a slot has run on a wrong thread the flag stays false, whatever follows.
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            calls << what;
        };
        connect(w, &CMainWidget::sig_resetWnd, this, [note](int p) { note(QStringLiteral("reset %1 0").arg(p)); });
        // The last number tells the two signals apart and matches the second argument of
        // EmitResetWnd: 0 for a live pane, 1 for the alarm window.
        connect(w, &CMainWidget::sig_resetAlarmWnd, this, [note](int p) { note(QStringLiteral("reset %1 1").arg(p)); });
        connect(w, &CMainWidget::sig_SetWndMessage, this,
                [note](int p, int, const QString &t) { note(QStringLiteral("message %1 %2").arg(p).arg(t)); });
        connect(w, &CMainWidget::sig_SetWndTitle, this,
                [note](int p, int, const QString &t) { note(QStringLiteral("title %1 %2").arg(p).arg(t)); });
        connect(w, &CMainWidget::sig_SetWndBtnState, this,
                [note](int p, int b, int s) { note(QStringLiteral("button %1 %2 %3").arg(p).arg(b).arg(s)); });
        connect(w, &CMainWidget::sig_setActiceWnd, this, [note](int p) { note(QStringLiteral("active %1").arg(p)); });
        connect(w, &CMainWidget::sig_freshRtMonitor, this, [note](int p) { note(QStringLiteral("fresh %1").arg(p)); });
        connect(w, &CMainWidget::sig_startReconnectTimer, this, [note]() { note(QStringLiteral("reconnect")); });
        // Noted even when the token no longer resolves, so a test can wait for the slot to have
        // run and then check that it touched nothing.
        connect(w, &CMainWidget::sig_SetDevImage, this, [this, note](quint32 token, int s, bool) {
            // The tree's way: resolve the token, drop a stale one.
            if (QTreeWidgetItem *item = TokenTo<QTreeWidgetItem>(token))
                item->setText(0, QString::number(s));
            note(QStringLiteral("devimage %1").arg(s));
        });
        connect(w, &CMainWidget::sig_SetChannelImage, this,
                [note](quint32, int c, int s, bool, bool) { note(QStringLiteral("chanimage %1 %2").arg(c).arg(s)); });
        connect(w, &CMainWidget::sig_CreateDevChannelItem, this,
                [note](quint32, long d, int n, int, bool) { note(QStringLiteral("channels %1 %2").arg(d).arg(n)); });
        connect(w, &CMainWidget::sig_insertDeviceToPlaybackDlg, this,
                [note](long d, int f) { note(QStringLiteral("pbinsert %1 %2").arg(d).arg(f)); });
        connect(w, &CMainWidget::sig_delGroupDevFromPlaybackDlg, this,
                [note](long d, long g, int k) { note(QStringLiteral("pbdel %1 %2 %3").arg(d).arg(g).arg(k)); });
        connect(w, &CMainWidget::sig_UpdateDevice, this, [note](long d) { note(QStringLiteral("update %1").arg(d)); });
        // The signal carries only an id, so the pool record is copied as the signal arrives and
        // kept beside the id at the same position.
        connect(w, &CMainWidget::sig_InsertAlarmInfo, this, [this, note](int id) {
            alarmIds << id;
            alarmRecords << Copy(id);
            note(QStringLiteral("alarm"));
        });
        connect(w, &CMainWidget::sig_InsertOperateInfo, this, [this, note](int id, const QString &text) {
            operateIds << id;
            operateRecords << Copy(id);
            operateTexts << text;
            note(QStringLiteral("operate"));
        });
    }

    QStringList calls;
    // The result of the lookup is not checked here. The entry starts zeroed, and the tests compare
    // its id with the id that was signalled.
    static AlarmPoolRecord Copy(int id)
    {
        AlarmPoolRecord entry = {};
        CAppContext::GetInstance()->CopyAlarmRecord(id, &entry);
        return entry;
    }

    QList<int> alarmIds;
    QList<int> operateIds;
    QList<AlarmPoolRecord> alarmRecords;
    QList<AlarmPoolRecord> operateRecords;
    QStringList operateTexts;
    bool onGuiThread = true;
};

// The device controller's "update" relays per device, counted from before the
// window exists: each login ends with one (the login module's state record),
// and only after it are a device's signals the test's own.
struct LoginSettled
{
    // The probe is a plain function without an object, so the counts and their lock are static and
    // shared by the whole process. Only one LoginSettled may exist at a time.
    static std::mutex &Mutex()
    {
        static std::mutex m;
        return m;
    }
    static QMap<int, int> &Updates()
    {
        static QMap<int, int> u;
        return u;
    }
    // Runs on the thread that emits the relay, hence the lock. Relays other than UpdateDevice are
    // ignored.
    static void Probe(const char *relay, const QVariantList &args)
    {
        if (qstrcmp(relay, "UpdateDevice") != 0)
            return;
        std::lock_guard<std::mutex> lock(Mutex());
        ++Updates()[args.value(0).toInt()];
    }
    // Made before the window, so that no login's update is missed. Counts left by an earlier test
    // are cleared before the probe is set, while nothing else can write them.
    LoginSettled()
    {
        Updates().clear();
        CMainWidget::SetRelayProbe(&Probe);
    }
    ~LoginSettled() { CMainWidget::SetRelayProbe(nullptr); }
    // True once each of the ids has had at least one update. value() gives 0 for an unknown id
    // without adding it to the map.
    bool Seen(std::initializer_list<int> ids) const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (int id : ids)
            if (!Updates().value(id))
                return false;
        return true;
    }
};

// A notify as the line builders take it. The params are four bytes each from +16, so param[7], the
// time, is at 16 + 7 * 4 = +44.
MdlMessage LineRecord(int channel, int type, int device, int time, const char *text)
{
    MdlMessage m = MdlZeroed();
    m.code = 5;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = channel;
    m.param[1] = type;
    m.param[MDL_PARAM_DEVICE] = device;
    m.param[7] = time;
    MdlSetText(m.text1, text);
    return m;
}

} // namespace

// Each test builds a tree on disk, installs the post journal, makes the window and then acts on
// it. The helpers are declared before the WindowGuard so that they outlive it, and each test ends
// with Close(guard), as there is no cleanup slot.
class TestDeviceEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checked in initTestCase because QtTest runs none of the test functions when it fails, so
        // a wrong environment shows once and not as a row of odd failures.
        QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml")));
    }

    // Adds and updates against devsim: what is refused emits and posts
    // nothing; a stored change of login data logs the device in again.
    void addAndUpdate()
    {
        // Declared first so that the simulated recorders outlive the window and can still answer
        // its log-outs. Device d is left out of the tree: it is the one added later.
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device a]\nmake = rowan\nchannels = 2\n"
                                          "[device b]\nmake = rowan\nchannels = 2\n"
                                          "[device c]\nmake = rowan\nchannels = 2\n"
                                          "[device d]\nmake = rowan\nchannels = 2\n")),
                 qPrintable(sim.Error()));
        CMainWindowTree tree;
        LoginTree(tree, {{21, 2, sim.DeviceAddress("a"), sim.DevicePort("a"), QString()},
                         {22, 2, sim.DeviceAddress("b"), sim.DevicePort("b"), QString()},
                         {23, 0, sim.DeviceAddress("c"), sim.DevicePort("c"), QString()}});
        PostJournal posts;
        posts.Install();
        LoginSettled settled;
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        // The simulator notes a login before the program has dealt with the answer. The waits
        // below therefore go on until the store holds the state and the handle and each device's
        // last update has been relayed.
        for (const char *name : {"a", "b", "c"})
            QVERIFY(sim.WaitForJournal(QLatin1String(name), QStringLiteral("login"), 60000));
        CDataManager *dm = CDataManager::GetInstance();
        WAIT_VERIFY(dm->GetLoginState(21) == 2);
        WAIT_VERIFY(StoredCopy(21).LoginHandle != 0);
        WAIT_VERIFY(settled.Seen({21, 22, 23}));
        EditSpies spies(w);
        posts.Clear();

        // Refused adds: a missing group, an address and port in use.
        DEVICE_INFO fresh = StoredCopy(23);
        // The copy lends its login data; with the id cleared and d's address and port it stands
        // for a device the list does not hold yet.
        fresh.ID = 0;
        DEVICE_INFO::SetText(fresh.Adress, sizeof fresh.Adress, qPrintable(sim.DeviceAddress("d")));
        fresh.Port = sim.DevicePort("d");
        DEVICE_INFO lost = fresh;
        // The tree has only the groups 0, 1 and 2.
        lost.OrgID = 77;
        QCOMPARE(w->AddDevice(lost), -1);
        // Only the id differs from stored device 22, so the address and port are the sole reason
        // for the refusal.
        DEVICE_INFO taken = StoredCopy(22);
        taken.ID = 0;
        QCOMPARE(w->AddDevice(taken), -1);
        QCOMPARE(spies.Total(), 0);
        QCOMPARE(AddedToPlayback(spies.toPlayback), 0);
        QCOMPARE(posts.Count(203), 0);

        // A new device: the signals, 203 and devsim's login.
        sim.ClearJournal(QStringLiteral("d"));
        QCOMPARE(w->AddDevice(fresh), 0);
        QCOMPARE(spies.added.size(), 1);
        const int newId = spies.added[0][0].toInt();
        // 23 is the highest id in the list, so a new one must lie above it.
        QVERIFY(newId > 23);
        QCOMPARE(AddedToPlayback(spies.toPlayback), 1);
        QCOMPARE(AddedToPlayback(spies.toPlayback, newId), 1);
        QCOMPARE(posts.Count(203, newId), 1);
        QVERIFY(sim.WaitForJournal(QStringLiteral("d"), QStringLiteral("login"), 60000));

        // A record that carries a stored device's id gets an id of its own.
        DEVICE_INFO carried = StoredCopy(23);
        // An address and port no stored device uses, so that the carried id is the only clash
        // left. Nothing has to answer there.
        DEVICE_INFO::SetText(carried.Adress, sizeof carried.Adress, "127.0.0.9");
        carried.Port = 1;
        QCOMPARE(w->AddDevice(carried), 0);
        QCOMPARE(spies.added.size(), 2);
        const int carriedId = spies.added[1][0].toInt();
        QVERIFY(carriedId != 23 && carriedId != newId);
        // Device 23 must still be the old record: had the add gone by the carried id, its address
        // would now be 127.0.0.9.
        const DEVICE_INFO kept = StoredCopy(23);
        QCOMPARE(kept.ID, 23u);
        QCOMPARE(QString::fromUtf8(kept.Adress), sim.DeviceAddress("c"));

        // A new name only: the signal, no log-in again.
        posts.Clear();
        DEVICE_INFO renamed = StoredCopy(21);
        DEVICE_INFO::SetText(renamed.DevName, sizeof renamed.DevName, "Front");
        // Counted first because the controller may already have sent updates for this device.
        const int before = CountOf(spies.updated, 21);
        QCOMPARE(w->UpdateDevice(renamed), 0);
        QCOMPARE(CountOf(spies.updated, 21), before + 1);
        QCOMPARE(posts.Count(205), 0);

        // Another device's address: refused, nothing emitted or posted, even
        // though the login data differ.
        DEVICE_INFO clash = StoredCopy(21);
        DEVICE_INFO::SetText(clash.Adress, sizeof clash.Adress, qPrintable(sim.DeviceAddress("b")));
        clash.Port = sim.DevicePort("b");
        QCOMPARE(w->UpdateDevice(clash), -1);
        QCOMPARE(CountOf(spies.updated, 21), before + 1);
        QCOMPARE(posts.Count(205), 0);
        QCOMPARE(posts.Count(206), 0);
        DEVICE_INFO unknown = StoredCopy(21);
        // An id the store does not know is refused, even though the rest of the record is that of
        // a stored device.
        unknown.ID = 999;
        QCOMPARE(w->UpdateDevice(unknown), -1);

        // A new password on the logged-in device: 205, devsim sees the
        // log-out and a new log-in.
        sim.ClearJournal(QStringLiteral("a"));
        DEVICE_INFO password = StoredCopy(21);
        DEVICE_INFO::SetText(password.PassWord, sizeof password.PassWord, "other");
        QCOMPARE(w->UpdateDevice(password), 0);
        // One update from the rename and one from this change make two. The new login can add more
        // from the controller, so this is a minimum.
        QVERIFY(CountOf(spies.updated, 21) >= before + 2);
        QCOMPARE(posts.Count(205, 21), 1);
        // The journal was emptied before the change, so the login found after the log-out cannot
        // be the one from the start.
        QVERIFY(sim.WaitForJournal(QStringLiteral("a"), QStringLiteral("logout"), 60000));
        QVERIFY(sim.WaitForJournal(QStringLiteral("a"), QStringLiteral("login"), 60000));
        Close(guard);
    }

    // Both rows make the same correction and expect the same result; only the way it reaches the
    // window differs.
    void correctedDeviceLogsIn_data()
    {
        QTest::addColumn<bool>("otherProgram");
        QTest::newRow("the Devices page") << false;
        QTest::newRow("another program's change taken in") << true;
    }

    // A recorder listed at a wrong port never logs in; its port corrected
    // (in the Devices page, or by another program, taken in by the list's
    // save): the login module hears of it (205) though the device holds no
    // login, and devsim sees its login with the new port.
    void correctedDeviceLogsIn()
    {
        QFETCH(bool, otherProgram);
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device a]\nmake = rowan\nchannels = 2\n")), qPrintable(sim.Error()));
        CMainWindowTree tree;
        // Port 1: nothing listens there, the login is refused.
        LoginTree(tree, {{21, 2, sim.DeviceAddress("a"), 1, QString()}});
        PostJournal posts;
        posts.Install();
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CDataManager *dm = CDataManager::GetInstance();
        // Queued by the start; its login (refused) may be under way or
        // over, its pause begun: either way the correction is tried at once.
        WAIT_VERIFY(posts.Count(203, 21) == 1);
        // State 0 means not logged in. Without this check the test could pass on a device that
        // already held a login.
        QCOMPARE(dm->GetLoginState(21), 0);
        sim.ClearJournal(QStringLiteral("a"));
        posts.Clear();

        // Only the port changes, from 1 to the one the simulator listens on.
        DEVICE_INFO corrected = StoredCopy(21);
        corrected.Port = sim.DevicePort("a");
        // Plays the part of the list's save: the store already holds the new record when the
        // window is told. before must be copied ahead of ModifyDevice; afterwards both copies
        // would carry the new port and the window would see no change of login data.
        if (otherProgram) {
            DeviceListTaken taken;
            DeviceListTaken::Changed change;
            change.before = StoredCopy(21);
            QCOMPARE(dm->ModifyDevice(21, &corrected), 0);
            change.after = StoredCopy(21);
            taken.devicesChanged.push_back(change);
            w->TakeOtherProgramsChanges(taken);
        } else {
            QCOMPARE(w->UpdateDevice(corrected), 0);
        }
        // Exactly one, whichever way the correction came. A second post would log the device in
        // twice.
        QCOMPARE(posts.Count(205, 21), 1);
        QVERIFY(sim.WaitForJournal(QStringLiteral("a"), QStringLiteral("login"), 60000));
        WAIT_VERIFY(dm->GetLoginState(21) == 2);
        Close(guard);
    }

    // Deleting a disconnected device a live pane shows, then a group with
    // its sub-group, then groups added and renamed.
    void deleteAndGroups()
    {
        CMainWindowTree tree;
        // All three share one address and differ by port, since two devices may not have the same
        // address and port.
        LoginTree(tree, {{21, 2, QStringLiteral("127.0.0.1"), 1, QString()},
                         {22, 2, QStringLiteral("127.0.0.1"), 2, QString()},
                         {23, 0, QStringLiteral("127.0.0.1"), 3, QString()}});
        PostJournal posts;
        posts.held = {21, 22, 23}; // the login module never hears of them
        posts.Install();
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CDataManager *dm = CDataManager::GetInstance();
        CAppContext *ctx = CAppContext::GetInstance();
        QSignalSpy resets(w, &CMainWidget::sig_resetWnd);
        EditSpies spies(w);
        posts.Clear();

        // Device 23: disconnected (state 3, handle 0), shown in live pane 5.
        dm->SetLoginState(23, 3);
        // Never placed in a tree widget: the test needs only its address, which stands for the
        // device's line in the tree.
        QTreeWidgetItem deviceItem;
        {
            DEVICE_INFO *d = dm->GetDevice(23);
            d->SetTreeItem(&deviceItem);
            d->Release();
        }
        // Read before the delete, as the signal carries the token and not the pointer. That it is
        // not 0 shows that SetTreeItem registered the item.
        const quint32 deviceToken = CHandleTable::Instance().TokenOf(&deviceItem);
        QVERIFY(deviceToken != 0);
        {
            // Panes are shared with other threads and are touched only under this mutex. The scope
            // ends before DeleteDevice, so that no thread that needs the panes is held up by the
            // test.
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            ctx->GetLivePane(5)->deviceId = 23;
            ctx->GetLivePane(5)->state = 1;
        }
        w->DeleteDevice(StoredCopy(23));
        {
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            QCOMPARE(ctx->GetLivePane(5)->deviceId, 0);
        }
        // One reset in all, for pane 5, so panes that show nothing are left alone.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(resets[0][0].toInt(), 5);
        QCOMPARE(posts.Count(204, 23), 1);
        QCOMPARE(spies.treeItems.size(), 1);
        QCOMPARE(spies.treeItems[0][0].toUInt(), deviceToken);
        QCOMPARE(spies.treeItems[0][1].toBool(), true);
        QCOMPARE(spies.deleted.size(), 1);
        QCOMPARE(spies.deleted[0][0].toInt(), 23);
        QCOMPARE(spies.deleted[0][1].toInt(), 0);
        QCOMPARE(spies.fromPlayback.size(), 1);
        QCOMPARE(spies.fromPlayback[0][2].toInt(), 3);
        QVERIFY(!dm->GetDevice(23));
        // The item lives on the stack. Its token has to go before it does, or the table would lead
        // to an address that is no longer valid.
        CHandleTable::Instance().UnregisterPointer(&deviceItem);

        // G1 with a tree item: its sub-group's two devices leave playback,
        // one tree item goes, no device signal.
        int groupItem = 0;
        const quint32 groupToken = PointerToToken(&groupItem);
        GroupEntry g1;
        QCOMPARE(dm->GetGroup(1, &g1), 0);
        // A group keeps its tree item as a token in Value, a signed field. The cast keeps the
        // bits, so the signal's toUInt gives the same number back.
        g1.Value = qint32(groupToken);
        dm->ModifyGroup(g1);
        // These three hold what deleting device 23 emitted; cleared, the counts below belong to
        // the group alone.
        spies.treeItems.clear();
        spies.fromPlayback.clear();
        spies.deleted.clear();
        GroupEntry request;
        // Only the id is filled in, so the token the signal carries must come from the stored
        // group and not from this request.
        request.ID = 1;
        QCOMPARE(w->DeleteGroup(request), 0);
        // G1 holds no device itself. Both inserts are for 21 and 22 in G2, which is why the group
        // in the signal is 2 and not 1.
        QCOMPARE(spies.fromPlayback.size(), 2);
        QCOMPARE(spies.fromPlayback[0][1].toInt(), 2);
        QCOMPARE(spies.fromPlayback[0][2].toInt(), 3);
        // G2's line hangs below G1's in the tree, so a single signal for G1's item is enough.
        QCOMPARE(spies.treeItems.size(), 1);
        QCOMPARE(spies.treeItems[0][0].toUInt(), groupToken);
        QCOMPARE(spies.groupDeleted.size(), 1);
        QCOMPARE(spies.groupDeleted[0][0].toInt(), 1);
        QCOMPARE(spies.deleted.size(), 0);
        CHandleTable::Instance().UnregisterPointer(&groupItem);

        // Groups: a name in use is refused, a new one announced, a rename too.
        GroupEntry same;
        // The name of the root, which is still there after G1 and G2 are gone.
        same.SetName("R");
        QCOMPARE(w->AddGroup(&same), -1);
        QCOMPARE(spies.groupAdded.size(), 0);
        GroupEntry yard;
        yard.ParentID = 0;
        yard.SetName("Yard");
        // AddGroup takes a pointer and writes the new id into the entry; the rename below relies
        // on yard.ID.
        QCOMPARE(w->AddGroup(&yard), 0);
        QCOMPARE(spies.groupAdded.size(), 1);
        QCOMPARE(spies.groupAdded[0][0].toInt(), yard.ID);
        yard.SetName("Court");
        QCOMPARE(w->EditGroup(yard), 0);
        QCOMPARE(spies.groupEdited.size(), 1);
        GroupEntry stored;
        QCOMPARE(dm->GetGroup(yard.ID, &stored), 0);
        QCOMPARE(QByteArray(stored.Name), QByteArray("Court"));
        GroupEntry missing;
        // No group has this id. The count of edits must stay at the one from the rename.
        missing.ID = 4242;
        QCOMPARE(w->EditGroup(missing), -1);
        QCOMPARE(spies.groupEdited.size(), 1);
        Close(guard);

        // The store writes its file at the latest when it closes.
        const QByteArray xml = DataXml(tree);
        // The two names that must be there come first: they show that the file was really read,
        // without which the absences below would prove nothing.
        QVERIFY(xml.contains("OrgName=\"R\""));
        QVERIFY(xml.contains("OrgName=\"Court\""));
        for (const char *gone : {"OrgName=\"G1\"", "OrgName=\"G2\"", "ID=\"21\"", "ID=\"22\"", "ID=\"23\""})
            QVERIFY2(!xml.contains(gone), gone);
    }

    // Another program changes data.xml while the window runs (a device
    // added, one renamed, one removed); the list's next save merges it, and
    // the window follows it as it follows the user's edits: the signals, the
    // added device logged in, the removed one dropped by the login module.
    void anotherProgramsChange()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device a]\nmake = rowan\nchannels = 2\n"
                                          "[device b]\nmake = rowan\nchannels = 2\n")),
                 qPrintable(sim.Error()));
        CMainWindowTree tree;
        // Device 22 has no recorder behind it and its 203 is held back. It is there only to be
        // removed by the other program.
        LoginTree(tree, {{21, 2, sim.DeviceAddress("a"), sim.DevicePort("a"), QString()},
                         {22, 0, QStringLiteral("127.0.0.1"), 2, QString()}});
        PostJournal posts;
        posts.held = {22};
        posts.Install();
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QVERIFY(sim.WaitForJournal(QStringLiteral("a"), QStringLiteral("login"), 60000));
        EditSpies spies(w);
        CDataManager *dm = CDataManager::GetInstance();

        // Begins with the file as it stands, so the three edits below are the only differences the
        // merge can find.
        QByteArray xml = DataXml(tree);
        xml.replace("DevName=\"Dev21\"", "DevName=\"Front\"");
        const int gone = xml.indexOf("    <Device ID=\"22\"");
        QVERIFY(gone > 0);
        // Cuts the whole line with its line end. With the line at 100 and its line end at 300, 300
        // + 1 - 100 = 201 bytes go.
        xml.remove(gone, xml.indexOf('\n', gone) + 1 - gone);
        // An id not used before, in group G1, at the address of recorder b, so that its login can
        // be seen in b's journal.
        const QByteArray added = QStringLiteral("    <Device ID=\"24\" bIp=\"0\" MAC=\"\" DevName=\"Dock\" Adress=\"%1\" "
                                                "Port=\"%2\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"2\" "
                                                "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" "
                                                "OrgID=\"1\" />\n")
                                     .arg(sim.DeviceAddress("b"))
                                     .arg(sim.DevicePort("b"))
                                     .toUtf8();
        xml.insert(xml.indexOf("</DeviceInfo>"), added);
        const QString path = tree.Root() + QStringLiteral("/User/admin/data.xml");
        {
            // Written beside the real file and closed by the end of the scope, then renamed over
            // it. The rename replaces the file in one step, so the save thread cannot read half of
            // it.
            QFile next(path + QStringLiteral(".other"));
            QVERIFY(next.open(QIODevice::WriteOnly));
            QCOMPARE(next.write(xml), qint64(xml.size()));
        }
        QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".other")).constData(), QFile::encodeName(path).constData()), 0);
        sim.ClearJournal(QStringLiteral("b"));
        posts.Clear();
        // A change of the program's own, written at the save thread's next tick.
        dm->GetDeviceStore()->SaveSoon();

        // The merge happens on the save thread and the window follows it later, so the first
        // signal has to be waited for.
        WAIT_COMPARE(spies.added.size(), 1);
        QCOMPARE(spies.added[0][0].toInt(), 24);
        QCOMPARE(AddedToPlayback(spies.toPlayback, 24), 1);
        QCOMPARE(posts.Count(203, 24), 1);
        QVERIFY(sim.WaitForJournal(QStringLiteral("b"), QStringLiteral("login"), 60000));
        QCOMPARE(QByteArray(StoredCopy(21).DevName), QByteArray("Front"));
        // At least one: the login of device 21 may have added updates of the controller's own.
        QVERIFY(CountOf(spies.updated, 21) >= 1);
        QCOMPARE(spies.deleted.size(), 1);
        QCOMPARE(spies.deleted[0][0].toInt(), 22);
        QCOMPARE(posts.Count(204, 22), 1);
        QVERIFY(!dm->GetDevice(22));
        Close(guard);
        // Read after the close, when the last save is over. It shows that the program's own list
        // did not overwrite the other program's edits.
        const QByteArray saved = DataXml(tree);
        QVERIFY(saved.contains("ID=\"24\""));
        QVERIFY(saved.contains("DevName=\"Front\""));
        QVERIFY(!saved.contains("ID=\"22\""));
    }

    // The relays' own rules, and their delivery from another thread.
    void relays()
    {
        CMainWindowTree tree;
        // No devices, so no login emits or posts anything and the counts below are the test's own.
        LoginTree(tree, {});
        PostJournal posts;
        posts.Install();
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CAppContext *ctx = CAppContext::GetInstance();
        QSignalSpy active(w, &CMainWidget::sig_setActiceWnd);
        QSignalSpy resets(w, &CMainWidget::sig_resetAlarmWnd);
        QSignalSpy tips(w, &CMainWidget::sig_showTipMessage);

        // With 16 panes the valid ones are 0 to 15. A request for 20 is therefore relayed as pane
        // 0, while 15 passes unchanged.
        ctx->m_livePaneCount = 16;
        CMainWidget::EmitSetActiveWnd(20);
        CMainWidget::EmitSetActiveWnd(15);
        QCOMPARE(active.size(), 2);
        QCOMPARE(active[0][0].toInt(), 0);
        QCOMPARE(active[1][0].toInt(), 15);

        // Kept so that it can be put back. While no alarm window is set, a reset for it emits
        // nothing; once it is back, the same call does.
        CAlarmVideoDlg *alarmWindow = CMainWidget::AlarmVideoDlg();
        CMainWidget::SetAlarmVideoDlg(nullptr);
        CMainWidget::EmitResetWnd(3, 1);
        QCOMPARE(resets.size(), 0);
        CMainWidget::SetAlarmVideoDlg(alarmWindow);
        CMainWidget::EmitResetWnd(3, 1);
        QCOMPARE(resets.size(), 1);

        CMainWidget::ShowTipMessage(QStringLiteral("quiet"), false);
        // With the second argument false the text is not shown, so no signal may be emitted.
        QCOMPARE(tips.size(), 0);

        posts.Clear();
        CMainWidget::OnDeviceLogined(21);
        QCOMPARE(posts.Count(269, 21), 1);

        // From a worker thread: every slot on the GUI thread, in call order.
        RelayReceiver receiver(w);
        std::thread worker([] {
            CMainWidget::EmitResetWnd(1, 0);
            CMainWidget::EmitSetWndMessage(2, 0, QStringLiteral("m"));
            CMainWidget::EmitSetWndTitle(3, 0, QStringLiteral("t"));
            CMainWidget::EmitSetWndBtnState(4, 2, 1);
            CMainWidget::EmitSetActiveWnd(5);
            CMainWidget::EmitFreshRtMonitor(6);
            CMainWidget::EmitStartReconnectTimer();
            // A null item still has to be relayed: the slot finds nothing behind the token,
            // changes no text, and notes the call.
            CMainWidget::EmitSetDevImage(nullptr, 7, true);
            CMainWidget::EmitSetChannelImage(nullptr, 1, 2, false, false);
            CMainWidget::EmitCreateDevChannelItem(nullptr, 21, 4, 0, true);
            CMainWidget::EmitInsertDeviceToPlaybackDlg(21, 1);
            CMainWidget::EmitDelGroupDevFromPlaybackDlg(21, 2, 3);
            CMainWidget::EmitUpdateDevice(21);
            CMainWidget::InsertAlarmInfo(LineRecord(1, 1, 21, 100, ""));
            CMainWidget::InsertOperateInfo(LineRecord(0, 10, 0, 100, "op"));
        });
        // This thread stands in join and processes no events until the worker is done. The relays
        // must therefore not wait for the GUI thread, and every call is queued until the wait
        // below.
        worker.join();
        // One entry for each call of the worker, in the same order. Qt delivers calls queued from
        // one thread to one receiver in the order they were posted.
        const QStringList expected = {QStringLiteral("reset 1 0"),   QStringLiteral("message 2 m"),
                                      QStringLiteral("title 3 t"),   QStringLiteral("button 4 2 1"),
                                      QStringLiteral("active 5"),    QStringLiteral("fresh 6"),
                                      QStringLiteral("reconnect"),   QStringLiteral("devimage 7"),
                                      QStringLiteral("chanimage 1 2"), QStringLiteral("channels 21 4"),
                                      QStringLiteral("pbinsert 21 1"), QStringLiteral("pbdel 21 2 3"),
                                      QStringLiteral("update 21"),   QStringLiteral("alarm"),
                                      QStringLiteral("operate")};
        WAIT_COMPARE(receiver.calls.size(), expected.size());
        QCOMPARE(receiver.calls, expected);
        QVERIFY(receiver.onGuiThread);
        Close(guard);
    }

    void lineBuilders_data()
    {
        QTest::addColumn<bool>("operation");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("motion alarm") << false << 3 << 1 << 21 << 1700000000 << QString();
        QTest::newRow("disconnect, channel 0") << false << 0 << 7 << 22 << 1 << QString();
        // 260 is 256 + 4, so the pool record must hold channel 4.
        QTest::newRow("channel above 255 keeps its low byte") << false << 260 << 2 << 23 << 5 << QString();
        QTest::newRow("operation line") << true << 2 << 10 << 21 << 1700000001 << QStringLiteral("[admin]deleted Dev21");
        // Characters of more than one byte show that the text is written and read back as UTF-8.
        QTest::newRow("operation line, UTF-8") << true << 0 << 10 << 0 << 7 << QStringLiteral("[admin] Tür ✓");
    }

    // The pool record is filled from +16, +20, +40 and +44; the operation
    // line carries the text at +56.
    void lineBuilders()
    {
        QFETCH(bool, operation);
        QFETCH(int, channel);
        QFETCH(int, type);
        QFETCH(int, device);
        QFETCH(int, time);
        QFETCH(QString, text);
        CMainWindowTree tree;
        LoginTree(tree, {});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QSignalSpy alarms(w, &CMainWidget::sig_InsertAlarmInfo);
        QSignalSpy operations(w, &CMainWidget::sig_InsertOperateInfo);
        const MdlMessage record = LineRecord(channel, type, device, time, text.toUtf8().constData());
        // Called on the GUI thread, so the spies hold the signal as soon as the call returns and
        // no wait is needed.
        if (operation)
            CMainWidget::InsertOperateInfo(record);
        else
            CMainWidget::InsertAlarmInfo(record);
        QCOMPARE(alarms.size(), operation ? 0 : 1);
        QCOMPARE(operations.size(), operation ? 1 : 0);
        const int id = operation ? operations[0][0].toInt() : alarms[0][0].toInt();
        AlarmPoolRecord entry;
        // The entry is not initialised, so the lookup has to succeed before any field of it is
        // read.
        QVERIFY(CAppContext::GetInstance()->CopyAlarmRecord(id, &entry));
        QCOMPARE(entry.id, id);
        QCOMPARE(int(entry.channel), channel & 0xff);
        QCOMPARE(int(entry.alarmType), type);
        QCOMPARE(entry.deviceId, device);
        QCOMPARE(entry.time, qint64(time));
        QCOMPARE(int(entry.alarmFlag), operation ? 0 : 1);
        QCOMPARE(int(entry.handled), 0);
        if (operation)
            QCOMPARE(operations[0][1].toString(), text);
        Close(guard);
    }

    // Two threads building lines at once: unique ids, each record its call's.
    void lineBuildersFromTwoThreads()
    {
        CMainWindowTree tree;
        LoginTree(tree, {});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        RelayReceiver receiver(w);
        const int perThread = 300;
        // base + i is used as both device and time, so each record names its own call. The
        // threads' numbers, 10000 to 10299 and 20000 to 20299, do not overlap, and a record mixed
        // from two calls would show.
        auto run = [perThread](int base, bool operation) {
            for (int i = 0; i < perThread; ++i) {
                const MdlMessage m = LineRecord(i % 16, operation ? 10 : 1, base + i, base + i, "x");
                if (operation)
                    CMainWidget::InsertOperateInfo(m);
                else
                    CMainWidget::InsertAlarmInfo(m);
            }
        };
        std::thread first(run, 10000, false);
        std::thread second(run, 20000, true);
        // The slots run only after both joins, so the pool has to hold all 600 records until the
        // receiver copies them.
        first.join();
        second.join();
        WAIT_COMPARE(receiver.alarmIds.size() + receiver.operateIds.size(), 2 * perThread);
        std::set<int> ids;
        for (const bool operation : {false, true}) {
            const QList<int> &list = operation ? receiver.operateIds : receiver.alarmIds;
            const QList<AlarmPoolRecord> &records = operation ? receiver.operateRecords : receiver.alarmRecords;
            QCOMPARE(list.size(), perThread);
            for (int k = 0; k < list.size(); ++k) {
                // One set for both lists: an id given to an alarm line and to an operation line
                // alike fails here too.
                QVERIFY(ids.insert(list[k]).second);
                const AlarmPoolRecord &entry = records[k];
                QCOMPARE(entry.id, list[k]);
                // Each thread's calls arrive in order, so position k is call k.
                const int base = operation ? 20000 : 10000;
                QCOMPARE(entry.deviceId, base + k);
                QCOMPARE(entry.time, qint64(base + k));
                QCOMPARE(int(entry.channel), k % 16);
                QCOMPARE(int(entry.alarmType), operation ? 10 : 1);
            }
        }
        Close(guard);
    }

    // A queued tree relay whose item went meanwhile does nothing.
    void staleTreeItem()
    {
        CMainWindowTree tree;
        LoginTree(tree, {});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        RelayReceiver receiver(w);
        auto *item = new QTreeWidgetItem;
        item->setText(0, QStringLiteral("kept"));
        const quint32 token = PointerToToken(item);
        // The worker is joined before the item goes, so the item is turned into its token while it
        // still exists. The call itself waits in the queue, as this thread has processed no events
        // yet.
        std::thread worker([item] { CMainWidget::EmitSetDevImage(item, 9, true); });
        worker.join();
        // Taken out of the table first and deleted after, so there is no moment at which the token
        // leads to freed memory.
        CHandleTable::Instance().UnregisterPointer(item);
        delete item;
        // Shows that the slot did run; without this wait the test would pass before the stale call
        // was ever delivered.
        WAIT_COMPARE(receiver.calls.size(), 1);
        QVERIFY(!TokenTo<QTreeWidgetItem>(token));

        // A live item is reached through its token.
        QTreeWidgetItem live;
        live.setText(0, QStringLiteral("old"));
        PointerToToken(&live);
        std::thread second([&live] { CMainWidget::EmitSetDevImage(&live, 4, true); });
        second.join();
        WAIT_COMPARE(receiver.calls.size(), 2);
        QCOMPARE(live.text(0), QStringLiteral("4"));
        // The table must forget the item before it leaves the stack.
        CHandleTable::Instance().UnregisterPointer(&live);
        Close(guard);
    }
};

QTEST_MAIN(TestDeviceEdits)
#include "tst_deviceedits.moc"
