// A device list another program changes while the program holds it (a share
// exported read-only that changes on its server, the users page of another
// copy): a save retried after the disk refused it re-reads the file first, so
// that their change is merged, never written over; where both changed one
// device, ours is written and theirs kept beside it by copy, the user told.
// The administrator's list that a cut cost devices takes none from another
// user's list without keeping his file. While the disk keeps refusing, the
// retry does not print the list again at every tick.
#include "../statewait.h"
#include "data/datamanager.h"
#include "data/storedfile.h"
#include "storedfiles.h"
#include "data/xmldeviceinfo.h"
#include "refusingdisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

Q_DECLARE_METATYPE(std::function<bool(XMLDeviceInfo &)>)

namespace {

using Check = std::function<bool(XMLDeviceInfo &)>;

// Another program's write: a new file renamed over the old one.
bool WriteAsAnotherProgram(const QString &path, const QByteArray &bytes)
{
    const QString next = path + QStringLiteral(".theirs-new");
    return Write(next, bytes) && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
}

QByteArray Device(int id, const char *name, const char *address, int group)
{
    return QByteArray("    <Device ID=\"") + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"" + name
           + "\" Adress=\"" + address
           + "\" Port=\"8000\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" "
             "AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\""
           + QByteArray::number(group) + "\" />\n";
}

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
const QByteArray kGate = Device(1, "Gate", "192.0.2.1", 1);
const QByteArray kYard = Device(2, "Yard", "192.0.2.2", 1);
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

const QByteArray kList = List(kGate + kYard);


const QString kDiskReadOnly =
    QStringLiteral("Tip.The device list could not be saved: its disk is read-only. The file stays as it was:");
// The same after an ordinary save: no save was refused.
const QString kChangedTheirs = QStringLiteral(
    "Tip.Another program changed the device list since the program last read it. Where both changed the same device "
    "or group, your change was saved; the other program's list is kept as:");
const QString kPruned = QStringLiteral("Tip.Devices that are no longer in the administrator's device list were taken "
                                       "out of your device list. Your list as it was is kept as:");

// The names in the file's folder but its own.
QStringList Beside(const QString &path)
{
    QStringList names = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(path).fileName());
    return names;
}

QByteArray Name(XMLDeviceInfo &store, int id)
{
    DEVICE_INFO d;
    d.Clear();
    return store.GetDeviceRecord(id, &d) == 0 ? QByteArray(d.DevName) : QByteArray("<none>");
}

QByteArray GroupName(XMLDeviceInfo &store, int id)
{
    GroupEntry g;
    return store.GetGroupRecord(id, &g) == 0 ? QByteArray(g.Name) : QByteArray("<none>");
}

QByteArray UserInfo(const char *name, int type)
{
    // "CBEEECD000105EA6" is the empty password enciphered.
    return kDeclaration + "<Userinfo UserName=\"" + name
           + "\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"2\" UserType=\""
           + QByteArray::number(type) + "\" UserPower=\"0\" />\n";
}

} // namespace

class tst_DeviceListMerge : public QObject
{
    Q_OBJECT

private slots:
    // The user deletes Gate; the disk is remounted read-only and the save is
    // refused; once it is writable again, another program changes the file;
    // the retried save keeps their change and the deletion.
    void retriedSaveKeepsAnotherProgramsChange_data()
    {
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<Check>("holds");
        QTest::addColumn<QString>("taken");
        QTest::newRow("a device added") << List(kGate + kYard + Device(11, "Dock", "192.0.2.11", 0), kGroups, 12)
                                        << Check([](XMLDeviceInfo &s) {
                                               return Name(s, 11) == "Dock" && Name(s, 2) == "Yard";
                                           })
                                        << QStringLiteral("devices added 11");
        QTest::newRow("a device renamed") << List(kGate + Device(2, "Back Yard", "192.0.2.2", 1))
                                          << Check([](XMLDeviceInfo &s) { return Name(s, 2) == "Back Yard"; })
                                          << QStringLiteral("devices changed 2");
        QTest::newRow("a device removed") << List(kGate)
                                          << Check([](XMLDeviceInfo &s) { return Name(s, 2) == "<none>"; })
                                          << QStringLiteral("devices removed 2");
        const QByteArray south = "<OrgInfo>\n"
                                 "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                                 "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North Gate\" />\n"
                                 "        <Org ID=\"12\" OrgID=\"0\" OrgName=\"South\" />\n"
                                 "    </Org>\n"
                                 "</OrgInfo>\n";
        QTest::newRow("a group added, one renamed")
            << List(kGate + kYard, south, 13)
            << Check([](XMLDeviceInfo &s) { return GroupName(s, 12) == "South" && GroupName(s, 1) == "North Gate"; })
            << QStringLiteral("groups added 12 groups changed 1");
        // Attributes in another order are no change of theirs.
        QByteArray reordered = kYard;
        reordered.replace("DevName=\"Yard\" ", "").replace("OrgID=\"1\"", "OrgID=\"1\" DevName=\"Yard\"");
        QTest::newRow("written in another order") << List(kGate + reordered)
                                                  << Check([](XMLDeviceInfo &s) { return Name(s, 2) == "Yard"; })
                                                  << QString();
    }

    void retriedSaveKeepsAnotherProgramsChange()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(Check, holds);
        QFETCH(QString, taken);
        ReadOnlyForAWhile disk;
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString path = disk.Path() + QStringLiteral("/data.xml");
        QVERIFY(Write(path, kList));
        Told told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QStringList heard;
        store.SetIncomingChangesNotice([&heard](const DeviceListChanges &c) {
            auto say = [&heard](const char *what, const std::vector<int> &ids) {
                if (ids.empty())
                    return;
                heard << QString::fromLatin1(what);
                for (int id : ids)
                    heard << QString::number(id);
            };
            say("devices added", c.devicesAdded);
            say("devices changed", c.devicesChanged);
            say("devices removed", c.devicesRemoved);
            say("groups added", c.groupsAdded);
            say("groups changed", c.groupsChanged);
            say("groups removed", c.groupsRemoved);
        });
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.DeleteDevice(1), 0);
        QVERIFY(disk.SetReadOnly(true));
        QCOMPARE(store.SaveNow(), -102);
        QVERIFY(disk.SetReadOnly(false));
        QVERIFY(WriteAsAnotherProgram(path, theirs));

        QCOMPARE(store.SaveNow(), 0);
        QVERIFY(!store.HasUnsavedChanges());
        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(Name(again, 1), QByteArray("<none>"));
        QVERIFY2(holds(again), Read(path).constData());
        QVERIFY(holds(store));
        QCOMPARE(heard.join(QLatin1Char(' ')), taken);
        QVERIFY(Beside(path).isEmpty());
        QCOMPARE(told.lines, QStringList{kDiskReadOnly + QLatin1Char(' ') + path});
    }

    // Both changed one device, each its own way: the program's change is
    // written, their file kept beside it byte for byte, the user told once.
    void bothChangedOneDevice_data()
    {
        QTest::addColumn<bool>("weDelete");
        QTest::addColumn<QByteArray>("theirs");
        QTest::newRow("both renamed it") << false << List(kGate + Device(2, "Yard South", "192.0.2.2", 1));
        QTest::newRow("we renamed it, they removed it") << false << List(kGate);
        QTest::newRow("we removed it, they renamed it") << true << List(kGate + Device(2, "Yard South", "192.0.2.2", 1));
    }

    void bothChangedOneDevice()
    {
        QFETCH(bool, weDelete);
        QFETCH(QByteArray, theirs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.ReadGlobalID(nullptr), 0);
        // Theirs comes in before ours is saved (ours waits for the save thread's tick).
        QVERIFY(WriteAsAnotherProgram(path, theirs));
        DEVICE_INFO mine;
        mine.Clear();
        if (weDelete) {
            QCOMPARE(store.DeleteDevice(2), 0);
        } else {
            QCOMPARE(store.GetDeviceRecord(2, &mine), 0);
            DEVICE_INFO::SetText(mine.DevName, sizeof mine.DevName, "Yard North");
            QVERIFY(store.ModifyDevice(2, &mine)); // saves at once
        }
        if (store.HasUnsavedChanges())
            QCOMPARE(store.SaveNow(), 0);

        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(Name(again, 2), weDelete ? QByteArray("<none>") : QByteArray(mine.DevName));
        const QStringList beside = Beside(path);
        QCOMPARE(beside.size(), 1);
        QVERIFY2(beside.first().startsWith(QStringLiteral("data.xml.theirs-")), qPrintable(beside.first()));
        const QString kept = QFileInfo(path).dir().filePath(beside.first());
        QCOMPARE(Read(kept), theirs);
        QCOMPARE(told.lines, QStringList{kChangedTheirs + QLatin1Char(' ') + kept});
        // Kept once: a later save with nothing new of theirs keeps nothing more.
        QCOMPARE(store.GetDeviceRecord(1, &mine), 0);
        DEVICE_INFO::SetText(mine.DevName, sizeof mine.DevName, "Front Gate");
        QVERIFY(store.ModifyDevice(1, &mine));
        QCOMPARE(Beside(path).size(), 1);
        QCOMPARE(told.lines.size(), 1);
    }

    // Two copies of the program on one list each add a device, or a group
    // holding a new device, before either saves: each copy counts its own
    // ids, so both took the same one. Two additions, no conflict: theirs
    // keeps the id (their copy shows it so), ours moves to a fresh one with
    // the device inside it; nothing is kept aside, no one told.
    void bothAddedUnderOneId_data()
    {
        QTest::addColumn<bool>("group");
        QTest::newRow("a device each") << false;
        QTest::newRow("a group each, a device in ours") << true;
    }

    void bothAddedUnderOneId()
    {
        QFETCH(bool, group);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        std::vector<std::pair<int, int>> renumbered;
        store.SetIncomingChangesNotice([&](const DeviceListChanges &c) {
            renumbered = group ? c.groupsRenumbered : c.devicesRenumbered;
        });
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.ReadGlobalID(nullptr), 0);
        const QByteArray theirGroups = "<OrgInfo>\n"
                                       "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                                       "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
                                       "        <Org ID=\"10\" OrgID=\"0\" OrgName=\"Their South\" />\n"
                                       "    </Org>\n"
                                       "</OrgInfo>\n";
        QVERIFY(WriteAsAnotherProgram(path, group ? List(kGate + kYard + Device(11, "Their Dock", "192.0.2.30", 10),
                                                         theirGroups, 12)
                                                  : List(kGate + kYard + Device(10, "Their Dock", "192.0.2.30", 0),
                                                         kGroups, 11)));
        GroupEntry south;
        south.ParentID = 0;
        DEVICE_INFO::SetText(south.Name, sizeof south.Name, "Our South");
        if (group) {
            QVERIFY(store.AddGroup(&south));
            QCOMPARE(south.ID, 10);
        }
        DEVICE_INFO mine;
        mine.Clear();
        DEVICE_INFO::SetText(mine.DevName, sizeof mine.DevName, "Our Dock");
        DEVICE_INFO::SetText(mine.Adress, sizeof mine.Adress, "192.0.2.20");
        mine.Port = 8000;
        mine.OrgID = group ? south.ID : 0;
        QVERIFY(store.AddDevice(&mine));
        QCOMPARE(int(mine.ID), group ? 11 : 10);
        QCOMPARE(store.SaveNow(), 0);

        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QVERIFY(Beside(path).isEmpty());
        QVERIFY(told.lines.isEmpty());
        if (group) {
            // Theirs keeps 10 and 11; ours moves above both sides' GlobalID.
            QCOMPARE(renumbered, (std::vector<std::pair<int, int>>{{10, 13}}));
            QCOMPARE(GroupName(again, 10), QByteArray("Their South"));
            QCOMPARE(GroupName(again, 13), QByteArray("Our South"));
            QCOMPARE(Name(again, 11), QByteArray("Their Dock"));
            // Our device took a fresh id of its own too (11 is theirs), in our group.
            DEVICE_INFO ours;
            ours.Clear();
            QCOMPARE(again.GetDeviceRecord(12, &ours), 0);
            QCOMPARE(QByteArray(ours.DevName), QByteArray("Our Dock"));
            QCOMPARE(ours.OrgID, 13);
        } else {
            QCOMPARE(renumbered, (std::vector<std::pair<int, int>>{{10, 11}}));
            QCOMPARE(Name(again, 10), QByteArray("Their Dock"));
            QCOMPARE(Name(again, 11), QByteArray("Our Dock"));
        }
        // The next id is above both: a device added now takes a new one.
        DEVICE_INFO next;
        next.Clear();
        DEVICE_INFO::SetText(next.Adress, sizeof next.Adress, "192.0.2.40");
        QVERIFY(store.AddDevice(&next));
        QCOMPARE(int(next.ID), group ? 14 : 12);
    }

    // A group one side removed while the other put a device in it stays:
    // the device stands in a group the list holds, never in none.
    void groupStaysWhileItHoldsADevice_data()
    {
        QTest::addColumn<bool>("weRemove");
        QTest::newRow("they removed it, we added a device to it") << false;
        QTest::newRow("we removed it, they added a device to it") << true;
    }

    void groupStaysWhileItHoldsADevice()
    {
        QFETCH(bool, weRemove);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, kList));
        Told told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        const QByteArray rootOnly = "<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n";
        int device = 11;
        if (weRemove) {
            QCOMPARE(store.DeleteGroup(1, true), 0);
            QVERIFY(WriteAsAnotherProgram(path, List(kGate + kYard + Device(11, "Dock", "192.0.2.11", 1), kGroups, 12)));
        } else {
            QVERIFY(WriteAsAnotherProgram(path, List(QByteArray(), rootOnly, 10)));
            DEVICE_INFO mine;
            mine.Clear();
            DEVICE_INFO::SetText(mine.DevName, sizeof mine.DevName, "Dock");
            DEVICE_INFO::SetText(mine.Adress, sizeof mine.Adress, "192.0.2.11");
            mine.OrgID = 1;
            QVERIFY(store.AddDevice(&mine));
            device = int(mine.ID);
        }
        QCOMPARE(store.SaveNow(), 0);
        for (XMLDeviceInfo *list : {&store, static_cast<XMLDeviceInfo *>(nullptr)}) {
            XMLDeviceInfo again;
            if (!list) {
                again.SetFullRecord(true);
                QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
                list = &again;
            }
            DEVICE_INFO dock;
            dock.Clear();
            QCOMPARE(list->GetDeviceRecord(device, &dock), 0);
            QCOMPARE(QByteArray(dock.DevName), QByteArray("Dock"));
            QCOMPARE(dock.OrgID, 1);
            QCOMPARE(GroupName(*list, 1), QByteArray("North"));
            // Gate and Yard went with the group's removal.
            QCOMPARE(Name(*list, 1), QByteArray("<none>"));
            QCOMPARE(Name(*list, 2), QByteArray("<none>"));
        }
        QVERIFY(Beside(path).isEmpty());
        QVERIFY(told.lines.isEmpty());
    }

    // A list kept elsewhere at a close (its file refused it) and taken back
    // at the next start is merged with what another program wrote meanwhile,
    // against what the closed program had read: their device comes in, the
    // kept deletion goes out.
    void keptListMergesAtTheNextStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        const QString kept = dir.filePath(QStringLiteral("kept.xml"));
        QVERIFY(Write(path, kList));
        std::string base;
        {
            XMLDeviceInfo closing;
            closing.SetFullRecord(true);
            QCOMPARE(closing.Load(QFile::encodeName(path).constData()), 0);
            QCOMPARE(closing.DeleteDevice(1), 0);
            base = closing.BaseForKeeping();
            QVERIFY(!base.empty());
            closing.SetPath(QFile::encodeName(kept).constData());
            QCOMPARE(closing.SaveNow(), 0);
        }
        QVERIFY(WriteAsAnotherProgram(path, List(kGate + kYard + Device(11, "Dock", "192.0.2.11", 0), kGroups, 12)));

        XMLDeviceInfo next;
        next.SetFullRecord(true);
        QCOMPARE(next.Load(QFile::encodeName(kept).constData()), 0);
        next.SetPath(QFile::encodeName(path).constData());
        QVERIFY(!next.TakeKeptBase("not a base"));
        QVERIFY(next.TakeKeptBase(base));
        next.SaveSoon();
        QCOMPARE(next.SaveNow(), 0);
        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(Name(again, 1), QByteArray("<none>"));
        QCOMPARE(Name(again, 2), QByteArray("Yard"));
        QCOMPARE(Name(again, 11), QByteArray("Dock"));
    }

    // What comes in reaches the program's own list: the data manager's table
    // and groups, and whoever follows them (the window's tree).
    void takenIntoTheDeviceTable()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("User/admin"));
        const QString path = folder + QStringLiteral("/data.xml");
        QVERIFY(Write(path, kList));
        CDataManager dm;
        dm.m_userName = QStringLiteral("admin");
        dm.m_userFolder = folder;
        dm.LoadDeviceData();
        // Saved here only: the save thread would take their file in at its tick.
        dm.GetDeviceStore()->StopSaveThread();
        QCOMPARE(dm.DeviceCount(), 2);
        DeviceListTaken heard;
        dm.SetTakenNotice([&heard](const DeviceListTaken &taken) { heard = taken; });
        dm.DeleteDevice(1);
        const QByteArray south = "<OrgInfo>\n"
                                 "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                                 "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
                                 "        <Org ID=\"12\" OrgID=\"0\" OrgName=\"South\" />\n"
                                 "    </Org>\n"
                                 "</OrgInfo>\n";
        QVERIFY(WriteAsAnotherProgram(path, List(kGate + Device(2, "Back Yard", "192.0.2.2", 1)
                                                     + Device(11, "Dock", "192.0.2.11", 12),
                                                 south, 13)));
        QCOMPARE(dm.SaveDeviceData(), 0);

        QCOMPARE(heard.devicesAdded, std::vector<int>{11});
        QCOMPARE(heard.devicesChanged.size(), size_t(1));
        QCOMPARE(QByteArray(heard.devicesChanged[0].before.DevName), QByteArray("Yard"));
        QCOMPARE(heard.groupsAdded, std::vector<int>{12});
        QCOMPARE(dm.DeviceCount(), 2);
        DEVICE_INFO *dock = dm.GetDevice(11);
        QVERIFY(dock);
        QCOMPARE(QByteArray(dock->DevName), QByteArray("Dock"));
        QCOMPARE(dock->OrgID, 12);
        dock->Release();
        DEVICE_INFO *yard = dm.GetDevice(2);
        QVERIFY(yard);
        QCOMPARE(QByteArray(yard->DevName), QByteArray("Back Yard"));
        yard->Release();
        QVERIFY(!dm.GetDevice(1));
        GroupEntry root, south12;
        QCOMPARE(dm.GetGroup(12, &south12), 0);
        QCOMPARE(QByteArray(south12.Name), QByteArray("South"));
        QCOMPARE(dm.GetGroup(0, &root), 0);
        QVERIFY(std::count(root.Children.begin(), root.Children.end(), 12) == 1);
        std::vector<int> inSouth;
        QCOMPARE(dm.GetGroupDeviceIds(12, &inSouth), 0);
        QCOMPARE(inSouth, std::vector<int>{11});
    }

    // A device added here under the id another program's addition took
    // meanwhile: the window hears it leave under the old id first (their
    // device takes that id), then both come in, ours under its new id.
    void renumberedAdditionReachesTheTable()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("User/admin"));
        const QString path = folder + QStringLiteral("/data.xml");
        QVERIFY(Write(path, kList));
        CDataManager dm;
        dm.m_userName = QStringLiteral("admin");
        dm.m_userFolder = folder;
        dm.LoadDeviceData();
        // Saved here only: the addition must not reach the file before theirs does.
        dm.GetDeviceStore()->StopSaveThread();
        std::vector<DeviceListTaken> heard;
        dm.SetTakenNotice([&heard](const DeviceListTaken &taken) { heard.push_back(taken); });
        DEVICE_INFO mine;
        mine.Clear();
        DEVICE_INFO::SetText(mine.DevName, sizeof mine.DevName, "Our Dock");
        DEVICE_INFO::SetText(mine.Adress, sizeof mine.Adress, "192.0.2.20");
        mine.Port = 8000;
        mine.OrgID = 1;
        QCOMPARE(dm.AddDevice(mine), 10);
        QVERIFY(WriteAsAnotherProgram(path, List(kGate + kYard + Device(10, "Their Dock", "192.0.2.30", 1), kGroups, 11)));
        QCOMPARE(dm.SaveDeviceData(), 0);

        QCOMPARE(heard.size(), size_t(2));
        QCOMPARE(heard[0].devicesRemoved.size(), size_t(1));
        QCOMPARE(int(heard[0].devicesRemoved[0].ID), 10);
        QCOMPARE(QByteArray(heard[0].devicesRemoved[0].DevName), QByteArray("Our Dock"));
        QVERIFY(heard[0].devicesAdded.empty());
        std::vector<int> added = heard[1].devicesAdded;
        std::sort(added.begin(), added.end());
        QCOMPARE(added, (std::vector<int>{10, 11}));
        QVERIFY(heard[1].devicesRemoved.empty());
        DEVICE_INFO *theirs = dm.GetDevice(10);
        QVERIFY(theirs);
        QCOMPARE(QByteArray(theirs->DevName), QByteArray("Their Dock"));
        theirs->Release();
        DEVICE_INFO *ours = dm.GetDevice(11);
        QVERIFY(ours);
        QCOMPARE(QByteArray(ours->DevName), QByteArray("Our Dock"));
        QCOMPARE(ours->OrgID, 1);
        ours->Release();
        std::vector<int> inNorth;
        QCOMPARE(dm.GetGroupDeviceIds(1, &inNorth), 0);
        QCOMPARE(inNorth, (std::vector<int>{1, 2, 10, 11}));
        QVERIFY(QDir(folder).entryList({QStringLiteral("data.xml.*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // While the disk refuses, a retry looks at the folder and prints nothing;
    // once the disk takes writes, the text the refused try printed is written.
    void refusingDiskIsNotPrintedAtEachTry_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("read-only") << false << kList;
        QTest::newRow("full") << true << kList;
        // Kept beside itself before its first changed write: the copy is refused too.
        QTest::newRow("read-only, a list read in part") << false << kList.left(kList.indexOf("</OrgInfo>"));
    }

    void refusingDiskIsNotPrintedAtEachTry()
    {
        QFETCH(bool, full);
        QFETCH(QByteArray, text);
        ReadOnlyForAWhile disk(full ? "64k" : "4m");
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString path = disk.Path() + QStringLiteral("/data.xml");
        QVERIFY(Write(path, text));
        Told told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.DeleteDevice(1), 0);
        store.SaveSoon();
        const QString filler = disk.Path() + QStringLiteral("/filler");
        if (full) {
            // Every byte of the disk taken.
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (f.write(block) == block.size() && f.flush()) {
            }
            f.close();
        } else {
            QVERIFY(disk.SetReadOnly(true));
        }
        QCOMPARE(store.SaveTick(), 1);
        QVERIFY(store.HasUnsavedChanges());
        const unsigned long long printed = store.PrintCount();
        QVERIFY(printed >= 1);
        for (int tick = 0; tick < 20; ++tick)
            store.SaveTick();
        QCOMPARE(store.PrintCount(), printed);
        QVERIFY(store.HasUnsavedChanges());
        QCOMPARE(Read(path), text);
        QCOMPARE(told.lines.size(), 1);

        if (full)
            QVERIFY(QFile::remove(filler));
        else
            QVERIFY(disk.SetReadOnly(false));
        store.SaveTick();
        QVERIFY(!store.HasUnsavedChanges());
        QCOMPARE(store.PrintCount(), printed);
        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(Name(again, 1), QByteArray("<none>"));
        QCOMPARE(Name(again, 2), QByteArray("Yard"));
    }

    // The administrator's list is cut; his first change writes the part that
    // was read (it then reads whole). At bob's next login the devices beyond
    // the cut leave bob's list, but only with his file kept beside it first,
    // once, and bob told.
    void cutMasterListKeepsTheUsersList()
    {
        QTemporaryDir root;
        const QString user = root.filePath(QStringLiteral("User"));
        QVERIFY(Write(root.filePath(QStringLiteral("User/Config.ini")), "[Login]\nUser=admin\n"));
        QDir().mkpath(root.filePath(QStringLiteral("bin")));
        const QByteArray master = List(Device(3, "Gate", "192.0.2.3", 1) + Device(5, "Yard", "192.0.2.5", 1));
        QVERIFY(Write(user + QStringLiteral("/admin/data.xml"), master.left(master.indexOf("<Device ID=\"5\""))));
        QVERIFY(Write(user + QStringLiteral("/admin/userinfo.xml"), UserInfo("admin", 1)));
        const QByteArray bob = kDeclaration + "<GlobalID ID=\"10\" />\n<DeviceInfo>\n    <Device ID=\"3\" />\n"
                                              "    <Device ID=\"5\" />\n</DeviceInfo>\n";
        const QString bobList = user + QStringLiteral("/bob/data.xml");
        QVERIFY(Write(bobList, bob));
        QVERIFY(Write(user + QStringLiteral("/bob/userinfo.xml"), UserInfo("bob", 0)));
        Told told;
        auto loginAs = [&](const char *name, const std::function<void(CDataManager &)> &work) {
            CDataManager dm;
            dm.SetProgramFolder(root.filePath(QStringLiteral("bin")));
            dm.m_userName = QString::fromLatin1(name);
            dm.m_userFolder = user + QLatin1Char('/') + QString::fromLatin1(name);
            dm.LoadAll();
            work(dm);
            QCOMPARE(dm.SaveDeviceData(), 0);
        };
        loginAs("admin", [](CDataManager &dm) {
            QCOMPARE(dm.DeviceCount(), 1);
            DEVICE_INFO *gate = dm.GetDevice(3);
            QVERIFY(gate);
            DEVICE_INFO renamed = *gate;
            gate->Release();
            DEVICE_INFO::SetText(renamed.DevName, sizeof renamed.DevName, "Front Gate");
            QCOMPARE(dm.ModifyDevice(3, &renamed), 0);
        });
        told.lines.clear();
        loginAs("bob", [](CDataManager &dm) { QCOMPARE(dm.DeviceCount(), 1); });
        const QStringList kept = QDir(user + QStringLiteral("/bob")).entryList({QStringLiteral("data.xml.pruned-*")});
        QCOMPARE(kept.size(), 1);
        const QString copy = user + QStringLiteral("/bob/") + kept.first();
        QCOMPARE(Read(copy), bob);
        QCOMPARE(told.lines, QStringList{kPruned + QLatin1Char(' ') + copy});
        QVERIFY(!Read(bobList).contains("ID=\"5\""));
        // Once: the next login removes nothing and keeps nothing more.
        told.lines.clear();
        loginAs("bob", [](CDataManager &dm) { QCOMPARE(dm.DeviceCount(), 1); });
        QCOMPARE(QDir(user + QStringLiteral("/bob")).entryList({QStringLiteral("data.xml.pruned-*")}).size(), 1);
        QVERIFY(told.lines.isEmpty());
    }

    // A prune whose copy cannot be made removes nothing: bob's list stays
    // whole on a disk that takes no file.
    void pruneWithoutACopyRemovesNothing()
    {
        ReadOnlyForAWhile disk;
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString user = disk.Path() + QStringLiteral("/User");
        QVERIFY(Write(user + QStringLiteral("/admin/data.xml"), List(Device(3, "Gate", "192.0.2.3", 1))));
        const QByteArray bob = kDeclaration + "<GlobalID ID=\"10\" />\n<DeviceInfo>\n    <Device ID=\"3\" />\n"
                                              "    <Device ID=\"5\" />\n</DeviceInfo>\n";
        const QString bobList = user + QStringLiteral("/bob/data.xml");
        QVERIFY(Write(bobList, bob));
        QVERIFY(disk.SetReadOnly(true));
        {
            CDataManager dm;
            dm.m_userName = QStringLiteral("bob");
            dm.m_userFolder = user + QStringLiteral("/bob");
            dm.LoadDeviceData();
            QCOMPARE(dm.DeviceCount(), 1);
            QVERIFY(!dm.GetDeviceStore()->HasUnsavedChanges());
        }
        QVERIFY(disk.SetReadOnly(false));
        QCOMPARE(Read(bobList), bob);
    }
};

QTEST_GUILESS_MAIN(tst_DeviceListMerge)
#include "tst_devicelistmerge.moc"
