// Two copies of the program on one device list (a User folder on a share):
// each adds, renames and removes devices and groups and saves when it will;
// neither loses the other's work. A save's re-read, merge and rename are one
// step among copies (the list's lock), and the stamp a save keeps is its own
// written file's, so another program's rename just after it is merged at the
// next save, never taken for ours.
#include "data/devicelistmerge.h"
#include "data/filesavelock.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "storedfiles.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

QByteArray Device(int id, const char *name, const char *address, int group)
{
    return QByteArray("    <Device ID=\"") + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"" + name
           + "\" Adress=\"" + address
           + "\" Port=\"8000\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" "
             "AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\""
           + QByteArray::number(group) + "\" />\n";
}

const QByteArray kGroups = "<OrgInfo>\n"
                           "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                           "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
                           "    </Org>\n"
                           "</OrgInfo>\n";

QByteArray List(const QByteArray &devices, const QByteArray &groups = kGroups, int next = 10)
{
    return kDeclaration + "<GlobalID ID=\"" + QByteArray::number(next) + "\" />\n<DeviceInfo>\n" + devices
           + "</DeviceInfo>\n" + groups;
}

const QByteArray kList = List(Device(1, "Gate", "192.0.2.1", 1) + Device(2, "Yard", "192.0.2.2", 1));

bool WriteAsAnotherProgram(const QString &path, const QByteArray &bytes)
{
    const QString next = path + QStringLiteral(".theirs-new");
    return Write(next, bytes) && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
}

QStringList Beside(const QString &path)
{
    QStringList names = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(path).fileName());
    return names;
}

// What the test does at a save's sync: of the temporary file (before its
// rename) or of the folder (after it).
std::function<void(bool folder)> g_atSync;
std::mutex g_syncMutex;

int HookedSync(int fd)
{
    struct stat st;
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        hook = g_atSync;
    }
    if (hook)
        hook(folder);
    return ::fsync(fd);
}

struct SyncHook
{
    explicit SyncHook(std::function<void(bool)> hook)
    {
        {
            std::lock_guard<std::mutex> lock(g_syncMutex);
            g_atSync = std::move(hook);
        }
        SetFileSyncFunction(&HookedSync);
    }
    ~SyncHook()
    {
        SetFileSyncFunction(nullptr);
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_atSync = nullptr;
    }
};

struct Store
{
    XMLDeviceInfo xml;
    explicit Store(const QString &path)
    {
        xml.SetFullRecord(true);
        loaded = xml.Load(QFile::encodeName(path).constData());
        // The next id as a start reads it.
        if (loaded == 0)
            xml.ReadGlobalID(nullptr);
    }
    int loaded = -1;

    int AddDevice(const QByteArray &name, const QByteArray &address, int group)
    {
        DEVICE_INFO d;
        d.Clear();
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, name.constData());
        DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, address.constData());
        d.Port = 8000;
        d.OrgID = group;
        return xml.AddDevice(&d) ? int(d.ID) : -1;
    }
    int AddGroup(const QByteArray &name)
    {
        GroupEntry g;
        g.ParentID = 0;
        DEVICE_INFO::SetText(g.Name, sizeof g.Name, name.constData());
        return xml.AddGroup(&g) ? g.ID : -1;
    }
    bool RenameDevice(int id, const QByteArray &name)
    {
        DEVICE_INFO d;
        d.Clear();
        if (xml.GetDeviceRecord(id, &d) != 0)
            return false;
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, name.constData());
        return xml.ModifyDevice(id, &d) != nullptr;
    }
};

// Every device's and group's name in the list, whatever its id.
QStringList NamesOf(XMLDeviceInfo &store)
{
    QStringList names;
    DEVICE_INFO d;
    d.Clear();
    for (int r = store.GetFirstDevice(&d); r == 0; r = store.GetNextDevice(&d))
        names << QString::fromUtf8(d.DevName);
    GroupEntry root;
    std::vector<GroupEntry> groups;
    if (store.GetGroupRecord(0, &root) == 0)
        groups.push_back(root);
    store.GetChildGroups(0, &groups, true);
    for (const GroupEntry &g : groups)
        names << QStringLiteral("group ") + QString::fromUtf8(g.Name);
    names.sort();
    return names;
}

QStringList Names(const QString &path)
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(QFile::encodeName(path).constData()) != 0)
        return {};
    return NamesOf(store);
}

int IdOf(XMLDeviceInfo &store, const QByteArray &name)
{
    DEVICE_INFO d;
    d.Clear();
    for (int r = store.GetFirstDevice(&d); r == 0; r = store.GetNextDevice(&d)) {
        if (name == d.DevName)
            return int(d.ID);
    }
    return -1;
}

} // namespace

class tst_TwoCopies : public QObject
{
    Q_OBJECT

private slots:
    // Another program renames its file over ours right after our rename
    // (before our folder's sync): the stamp kept is our written file's, so
    // the next save reads theirs and merges it instead of writing over it.
    void renameJustAfterOursIsMerged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        Store ours(path);
        QCOMPARE(ours.loaded, 0);
        QCOMPARE(ours.xml.DeleteDevice(1), 0);
        std::atomic<bool> done{false};
        {
            SyncHook hook([&](bool folder) {
                if (folder && !done.exchange(true))
                    WriteAsAnotherProgram(path, List(Device(2, "Yard", "192.0.2.2", 1)
                                                     + Device(11, "Their Dock", "192.0.2.11", 1),
                                                     kGroups, 12));
            });
            QCOMPARE(ours.xml.SaveNow(), 0);
        }
        QVERIFY(done);
        QVERIFY(ours.RenameDevice(2, "Back Yard")); // saves at once
        QVERIFY2(Names(path) == (QStringList{"Back Yard", "Their Dock", "group North", "group Root"}), Read(path).constData());
        QVERIFY(Beside(path).isEmpty());
        QVERIFY(told.lines.isEmpty());
    }

    // Two copies save at once: the second's re-read, merge and rename wait
    // for the first's rename (the list's lock), so it merges the first's
    // addition instead of being renamed over by it. Each row lets the
    // second start at another step of the first's save.
    void twoCopiesSaveOneAtATime_data()
    {
        QTest::addColumn<bool>("atFolderSync");
        QTest::newRow("before the first's rename") << false;
        QTest::newRow("after the first's rename, before its folder sync") << true;
    }

    void twoCopiesSaveOneAtATime()
    {
        QFETCH(bool, atFolderSync);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        Store first(path);
        Store second(path);
        QCOMPARE(first.AddDevice("First Dock", "192.0.2.21", 1), 10);
        QCOMPARE(second.AddDevice("Second Dock", "192.0.2.22", 1), 10);
        std::atomic<bool> started{false};
        std::future<int> secondSave;
        {
            SyncHook hook([&](bool folder) {
                if (folder != atFolderSync || started.exchange(true))
                    return;
                secondSave = std::async(std::launch::async, [&] { return second.xml.SaveNow(); });
                // The second runs as far as it may while the first waits here.
                secondSave.wait_for(std::chrono::milliseconds(500));
            });
            QCOMPARE(first.xml.SaveNow(), 0);
        }
        QVERIFY(started);
        int result = secondSave.get();
        // Held past its wait on a very busy machine: its next try writes it.
        while (result != 0 && second.xml.HasUnsavedChanges())
            result = second.xml.SaveNow();
        QCOMPARE(result, 0);
        QCOMPARE(Names(path), (QStringList{"First Dock", "Gate", "Second Dock", "Yard", "group North", "group Root"}));
        QVERIFY2(Beside(path).isEmpty(), qPrintable(Beside(path).join(QLatin1Char(' '))));
        QVERIFY(told.lines.isEmpty());
    }

    // Ten rounds of two copies, each adding a device and a group and
    // renaming a device of its own, saving in turn: every change of both is
    // on disk, nothing kept aside, no one told; each copy's list holds the
    // other's changes once it has looked at the file, before any save of
    // its own.
    void tenRoundsLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        Store a(path);
        Store b(path);
        QStringList expected{"Gate", "Yard", "group North", "group Root"};
        int lastA = 1;
        int lastB = 2;
        for (int round = 0; round < 10; ++round) {
            const QByteArray r = QByteArray::number(round);
            for (Store *s : {&a, &b}) {
                const QByteArray who = s == &a ? "A" : "B";
                int &last = s == &a ? lastA : lastB;
                const int group = s->AddGroup("Group " + who + r);
                QVERIFY(group > 0);
                const int id = s->AddDevice("Dev " + who + r, "198.51.100." + QByteArray::number(round * 2 + (s == &b)),
                                            group);
                QVERIFY(id > 0);
                DEVICE_INFO old;
                old.Clear();
                QCOMPARE(s->xml.GetDeviceRecord(last, &old), 0);
                expected.removeOne(QString::fromUtf8(old.DevName));
                QVERIFY(s->RenameDevice(last, "Renamed " + who + r)); // saves at once
                expected << QStringLiteral("Renamed ") + QString::fromUtf8(who + r)
                         << QStringLiteral("group Group ") + QString::fromUtf8(who + r);
                expected << QString::fromUtf8("Dev " + who + r);
                QCOMPARE(s->xml.SaveNow(), 0);
                // Its save took in the other's: its list is the file's.
                expected.sort();
                QCOMPARE(NamesOf(s->xml), expected);
                // Moved to a fresh id where the other's addition took its own.
                last = IdOf(s->xml, "Dev " + who + r);
                QVERIFY(last > 0);
                Q_UNUSED(id);
                // The other copy takes it in as its save thread's tick does, writing nothing.
                Store *other = s == &a ? &b : &a;
                const FileStamp written = StampOf(path.toStdString());
                QCOMPARE(other->xml.TakeFileChange(), 1);
                QCOMPARE(NamesOf(other->xml), expected);
                QVERIFY(!other->xml.HasUnsavedChanges());
                QVERIFY(StampOf(path.toStdString()) == written);
            }
            QCOMPARE(Names(path), expected);
        }
        QVERIFY(Beside(path).isEmpty());
        QVERIFY(told.lines.isEmpty());
    }

    // Another copy's save reaches this copy's list through its save
    // thread, with no save of this copy's: the file stays as the other
    // wrote it. At the thread's tick, or at once when a watch on the file
    // wakes it (the tick an hour away).
    void otherCopysSaveIsTakenWithoutASave_data()
    {
        QTest::addColumn<bool>("wake");
        QTest::newRow("at the tick") << false;
        QTest::newRow("woken by the watch") << true;
    }

    void otherCopysSaveIsTakenWithoutASave()
    {
        QFETCH(bool, wake);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Store a(path);
        Store b(path);
        QStringList heard;
        b.xml.SetIncomingChangesNotice([&heard](const DeviceListChanges &c) {
            for (int id : c.devicesAdded)
                heard << QString::number(id);
        });
        b.xml.SetTickInterval(wake ? 3600 * 1000 : 20);
        // Its first tick done (it saves what is waiting), the thread waits for the next.
        b.xml.SaveSoon();
        b.xml.StartSaveThread();
        // Stopped however the test ends: the store is not deleted under its thread.
        struct Stopping
        {
            XMLDeviceInfo &xml;
            ~Stopping() { xml.StopSaveThread(); }
        } stopping{b.xml};
        WAIT_VERIFY(!b.xml.HasUnsavedChanges());
        QCOMPARE(a.AddDevice("A Dock", "192.0.2.31", 1), 10);
        QCOMPARE(a.xml.SaveNow(), 0);
        if (wake)
            b.xml.LookAtFileSoon();
        const QByteArray written = Read(path);
        const FileStamp stamp = StampOf(path.toStdString());
        WAIT_VERIFY(NamesOf(b.xml).contains(QStringLiteral("A Dock")));
        b.xml.StopSaveThread();
        QCOMPARE(heard, QStringList{QStringLiteral("10")});
        QVERIFY(StampOf(path.toStdString()) == stamp);
        QCOMPARE(Read(path), written);
        // Its next change is made on what it took: written with no conflict, nothing aside.
        QVERIFY(b.RenameDevice(10, "A Dock renamed by B"));
        QCOMPARE(Names(path), (QStringList{"A Dock renamed by B", "Gate", "Yard", "group North", "group Root"}));
        QVERIFY(Beside(path).isEmpty());
    }

    // A copy that reads the list (its start, a look at another's change)
    // while another copy's save has its new text written beside the file,
    // not yet renamed: that save holds the list's lock, and its file stays;
    // one no save holds is a crashed save's, and goes.
    void saveUnderWayKeepsItsFile_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::newRow("another copy saving") << true;
        QTest::newRow("left by a save that ended") << false;
    }

    void saveUnderWayKeepsItsFile()
    {
        QFETCH(bool, saving);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        const QString unrenamed = path + QStringLiteral(".tmp-Ab3dE9");
        QVERIFY(Write(unrenamed, kList));
        FileSaveLock listLock;
        if (saving)
            QVERIFY(listLock.Take(path.toStdString(), 0) == FileSaveLock::Result::Held);
        XMLDeviceInfo reader;
        QCOMPARE(reader.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(QFileInfo::exists(unrenamed), saving);
    }

    // A copy with a change of its own waiting when another copy's save
    // wakes it (the tick an hour away): it merges and writes at once, so
    // the other copy sees its change as soon as it would have without the
    // other's save, and its own list holds both.
    void copyWithItsOwnChangeWokenSavesAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Store a(path);
        Store b(path);
        b.xml.SetTickInterval(3600 * 1000);
        b.xml.SaveSoon();
        b.xml.StartSaveThread();
        struct Stopping
        {
            XMLDeviceInfo &xml;
            ~Stopping() { xml.StopSaveThread(); }
        } stopping{b.xml};
        WAIT_VERIFY(!b.xml.HasUnsavedChanges());
        // A change the store writes at a tick of its thread.
        QVERIFY(b.AddGroup("East") > 0);
        QVERIFY(b.xml.HasUnsavedChanges());
        QCOMPARE(a.AddDevice("A Dock", "192.0.2.31", 1), 10);
        QCOMPARE(a.xml.SaveNow(), 0);
        b.xml.LookAtFileSoon();
        WAIT_VERIFY(Names(path).contains(QStringLiteral("group East")));
        QCOMPARE(Names(path), (QStringList{"A Dock", "Gate", "Yard", "group East", "group North", "group Root"}));
        QCOMPARE(NamesOf(b.xml), Names(path));
        QVERIFY(!b.xml.HasUnsavedChanges());
        QVERIFY(Beside(path).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_TwoCopies)
#include "tst_twocopies.moc"
