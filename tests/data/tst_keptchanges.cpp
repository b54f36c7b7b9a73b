// A change that the disk of the User folder refuses at a close: kept in the user's own folder elsewhere and
// written by the store's own save at the next start, or, with nowhere to keep it, told lost at the close and at
// the next start. The device list through the data manager; the keeping itself on its own.
#include "data/datamanager.h"
#include "data/datamanagerstop.h"
#include "data/keptchanges.h"
#include "data/storedfile.h"
#include "data/storednotices.h"
#include "data/xmldeviceinfo.h"
#include "storefixture.h"
#include "fillingdisk.h"
#include "../settings/lockfolder.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

int Mode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What the data manager tells through the stored-file warning, by text key.
struct Warnings
{
    Warnings()
    {
        previous = SetStoredFileWarning([this](const std::string &key, const std::string &) { keys.push_back(key); });
    }
    ~Warnings() { SetStoredFileWarning(previous); }
    bool Has(const char *key) const
    {
        for (const std::string &k : keys)
            if (k == key)
                return true;
        return false;
    }
    std::vector<std::string> keys;
    StoredFileWarning previous;
};

} // namespace

class tst_KeptChanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keptInTheUsersStateFolder_data();
    void keptInTheUsersStateFolder();
    void installationsDoNotMix_data();
    void installationsDoNotMix();
    void keptChangeNotTheUsersOwnIsNotRead_data();
    void keptChangeNotTheUsersOwnIsNotRead();
    void renameRefusedAtTheCloseIsWrittenAtTheNextStart_data();
    void renameRefusedAtTheCloseIsWrittenAtTheNextStart();
    void nowhereToKeepItIsToldAtTheCloseAndTheNextStart();
    void keptChangeThatStillCannotBeWrittenStaysKept();
    void anotherProgramsListWrittenMeanwhileIsMerged_data();
    void anotherProgramsListWrittenMeanwhileIsMerged();
    void twoCopiesClosingKeepTheirOwn();

private:
    QString Root() const { return m_dir->path(); }
    QString Admin() const { return Root() + QStringLiteral("/install/User/admin"); }
    QString DataXml() const { return Admin() + QStringLiteral("/data.xml"); }
    QString State() const { return Root() + QStringLiteral("/home/state"); }
    // A start of the program as the administrator: the data manager loads his stores.
    CDataManager *Start();
    // The group "North" renamed, as the group editor does.
    void Rename(CDataManager *dm, const char *name);
    // The end of that start, as the close ends it: its saves first, then its threads.
    QString Close(CDataManager *dm);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CDataManager> m_dm;
    QByteArray m_home;
};

void tst_KeptChanges::init()
{
    m_home = qgetenv("HOME");
    m_dir.reset(new QTemporaryDir);
    QDir().mkpath(Root() + QStringLiteral("/install/bin"));
    Write(DataXml(), kStoreAdminData);
    qputenv("XDG_STATE_HOME", QFile::encodeName(State()));
    StoredNotices::Reset();
}

void tst_KeptChanges::cleanup()
{
    FillingDisk::Disarm();
    LockFolder(Admin(), false);
    LockFolder(State(), false);
    m_dm.reset();
    StoredNotices::Reset();
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", m_home);
    m_dir.reset();
}

CDataManager *tst_KeptChanges::Start()
{
    m_dm.reset(new CDataManager);
    m_dm->SetProgramFolder(Root() + QStringLiteral("/install/bin"));
    m_dm->m_userName = QStringLiteral("admin");
    m_dm->m_userFolder = Admin();
    m_dm->LoadDeviceData();
    return m_dm.get();
}

void tst_KeptChanges::Rename(CDataManager *dm, const char *name)
{
    GroupEntry north;
    QCOMPARE(dm->GetGroup(1, &north), 0);
    north.SetName(name);
    dm->ModifyGroup(north);
    QVERIFY(dm->GetDeviceStore()->HasUnsavedChanges());
}

QString tst_KeptChanges::Close(CDataManager *dm)
{
    StoredNotices::BeginClose();
    dm->SaveDeviceData(true);
    const QString told = dm->KeepUnsavedDeviceData();
    StopDataManagerWork(dm);
    m_dm.reset();
    StoredNotices::Reset();
    return told;
}

void tst_KeptChanges::keptInTheUsersStateFolder_data()
{
    QTest::addColumn<bool>("xdg");
    QTest::newRow("XDG_STATE_HOME") << true;
    QTest::newRow("~/.local/state") << false;
}

// Under the state home the user names, or ~/.local/state; owner-only; the bytes as meant; gone once dropped.
void tst_KeptChanges::keptInTheUsersStateFolder()
{
    QFETCH(bool, xdg);
    if (!xdg) {
        qputenv("XDG_STATE_HOME", "relative/is/ignored");
        qputenv("HOME", QFile::encodeName(Root() + QStringLiteral("/home")));
    }
    const QString state = xdg ? State() : Root() + QStringLiteral("/home/.local/state");
    const QString folder = KeptChanges::FolderFor(DataXml());
    QVERIFY2(folder.startsWith(state + QStringLiteral("/ORV3/install-")), qPrintable(folder));

    QVERIFY(!KeptChanges::Has(DataXml()));
    QVERIFY(KeptChanges::Keep(DataXml(), "<kept/>\n"));
    const QString kept = KeptChanges::KeptFile(DataXml());
    QVERIFY(kept.startsWith(folder + QLatin1Char('/')));
    QCOMPARE(Read(kept), QByteArray("<kept/>\n"));
    QByteArray bytes;
    QVERIFY(KeptChanges::Read(DataXml(), &bytes));
    QCOMPARE(bytes, QByteArray("<kept/>\n"));
    QCOMPARE(Mode(kept), 0600);
    QCOMPARE(Mode(folder), 0700);
    QCOMPARE(Mode(QFileInfo(folder).path()), 0700);
    // Another file of the same installation has nothing kept.
    QVERIFY(!KeptChanges::Has(Admin() + QStringLiteral("/preview.xml")));

    KeptChanges::Drop(DataXml());
    QVERIFY(!KeptChanges::Has(DataXml()));
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

void tst_KeptChanges::installationsDoNotMix_data()
{
    QTest::addColumn<QString>("otherInstall");
    QTest::newRow("another name") << QStringLiteral("other");
    // Told apart by their whole paths, not by the names the folders show.
    QTest::newRow("the same name in another folder") << QStringLiteral("elsewhere/install");
    QTest::newRow("names alike in their first 40 characters")
        << QStringLiteral("install") + QString(40, QLatin1Char('x')) + QStringLiteral("-2");
}

// Two installations of the program keep their changes apart, whatever their files are named.
void tst_KeptChanges::installationsDoNotMix()
{
    QFETCH(QString, otherInstall);
    QString mine = DataXml();
    if (otherInstall.endsWith(QLatin1String("-2"))) {
        mine = Root() + QLatin1Char('/') + otherInstall.left(otherInstall.size() - 2) + QStringLiteral("-1/User/admin/data.xml");
        Write(mine, kStoreAdminData);
    }
    const QString other = Root() + QLatin1Char('/') + otherInstall + QStringLiteral("/User/admin/data.xml");
    Write(other, kStoreAdminData);
    QVERIFY(KeptChanges::FolderFor(other) != KeptChanges::FolderFor(mine));
    QVERIFY(KeptChanges::Keep(mine, "mine"));
    QVERIFY(!KeptChanges::Has(other));
    QVERIFY(KeptChanges::Keep(other, "theirs"));
    QByteArray bytes;
    QVERIFY(KeptChanges::Read(mine, &bytes));
    QCOMPARE(bytes, QByteArray("mine"));
}

void tst_KeptChanges::keptChangeNotTheUsersOwnIsNotRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("read");
    QTest::newRow("all the user's own") << QString() << true;
    QTest::newRow("the state home another user's") << QStringLiteral("state home nobody's") << false;
    QTest::newRow("the state home another user's link") << QStringLiteral("state home a link of nobody's") << false;
    QTest::newRow("the state home the user's link to his own") << QStringLiteral("state home a link of his") << true;
    QTest::newRow("the state home others may write") << QStringLiteral("state home 0777") << false;
    QTest::newRow("the program's folder another user's") << QStringLiteral("ORV3 nobody's") << false;
    QTest::newRow("the installation's folder its group may write")
        << QStringLiteral("installation folder 0770") << false;
    QTest::newRow("the kept file another user's") << QStringLiteral("kept file nobody's") << false;
    QTest::newRow("the kept file others may write") << QStringLiteral("kept file 0606") << false;
    QTest::newRow("the kept file a link of the user's") << QStringLiteral("kept file a link of his") << true;
    QTest::newRow("the name it is meant for another user's") << QStringLiteral("for file nobody's") << false;
}

// A kept change is read only from where no one but the running user may have put it: root started with another
// user's state home (sudo -E) does not take that user's planted device into his list. Each folder from the state
// home down and the kept files themselves are the running user's and no one else may write them; a link on the
// way is his own.
void tst_KeptChanges::keptChangeNotTheUsersOwnIsNotRead()
{
    QFETCH(QString, change);
    QFETCH(bool, read);
    const uid_t nobody = 65534;
    if (::geteuid() != 0 && !change.contains(QLatin1String("0")) && !change.contains(QLatin1String("of his"))
        && !change.isEmpty())
        QSKIP("files of another user need root");
    QVERIFY(KeptChanges::Keep(DataXml(), "<planted/>"));
    const QString kept = KeptChanges::KeptFile(DataXml());
    QVERIFY(!kept.isEmpty());
    const QString install = QFileInfo(kept).path();
    const QString forFile = kept.left(kept.size() - 5) + QStringLiteral(".for");
    QVERIFY(QFileInfo(forFile).isFile());
    const auto own = [](const QString &path, uid_t uid) {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0;
    };
    const auto mode = [](const QString &path, int bits) {
        return ::chmod(QFile::encodeName(path).constData(), mode_t(bits)) == 0;
    };
    if (change == QLatin1String("state home nobody's")) {
        QVERIFY(own(State(), nobody));
    } else if (change.startsWith(QLatin1String("state home a link"))) {
        QVERIFY(QFile::rename(State(), State() + QStringLiteral("-real")));
        QVERIFY(QFile::link(State() + QStringLiteral("-real"), State()));
        if (change.endsWith(QLatin1String("nobody's")))
            QVERIFY(own(State(), nobody));
    } else if (change == QLatin1String("state home 0777")) {
        QVERIFY(mode(State(), 0777));
    } else if (change == QLatin1String("ORV3 nobody's")) {
        QVERIFY(own(QFileInfo(install).path(), nobody));
    } else if (change == QLatin1String("installation folder 0770")) {
        QVERIFY(mode(install, 0770));
    } else if (change == QLatin1String("kept file nobody's")) {
        QVERIFY(own(kept, nobody));
    } else if (change == QLatin1String("kept file 0606")) {
        QVERIFY(mode(kept, 0606));
    } else if (change == QLatin1String("kept file a link of his")) {
        QVERIFY(QFile::rename(kept, kept + QStringLiteral("-real")));
        QVERIFY(QFile::link(kept + QStringLiteral("-real"), kept));
    } else if (change == QLatin1String("for file nobody's")) {
        QVERIFY(own(forFile, nobody));
    }
    QByteArray bytes;
    QCOMPARE(KeptChanges::Has(DataXml()), read);
    QCOMPARE(KeptChanges::Read(DataXml(), &bytes), read);
    QCOMPARE(bytes, read ? QByteArray("<planted/>") : QByteArray());
    // Through the store: a start reads the list from its file, not the planted one.
    if (!read) {
        CDataManager *dm = Start();
        QCOMPARE(Read(DataXml()), kStoreAdminData);
        QVERIFY(KeptChanges::Has(DataXml()) == false);
        StopDataManagerWork(dm);
        m_dm.reset();
    }
}

void tst_KeptChanges::renameRefusedAtTheCloseIsWrittenAtTheNextStart_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("the disk full") << false;
    QTest::newRow("the disk read-only") << true;
}

// A rename, then the User folder's disk refuses the close's save: the change is kept in the user's state folder
// (the home on another, writable disk) and told so; the next start with room writes it through the store's own
// save, and the kept copy goes.
void tst_KeptChanges::renameRefusedAtTheCloseIsWrittenAtTheNextStart()
{
    QFETCH(bool, readOnly);
    CDataManager *dm = Start();
    Rename(dm, "Renamed North");
    QString told;
    {
        Warnings warnings;
        if (readOnly) {
            if (!LockFolder(Admin(), true))
                QSKIP("the folder cannot be locked here");
        } else {
            FillingDisk::Arm(Root() + QStringLiteral("/install/User"), 0);
        }
        told = Close(dm);
        FillingDisk::Disarm();
        QVERIFY(LockFolder(Admin(), false));
        QVERIFY(warnings.Has(CDataManager::kDeviceListKeptKey));
        QVERIFY(!warnings.Has(CDataManager::kDeviceListLostKey));
        // Nothing says it is saved as soon as the disk takes it: the program has ended by then.
        QCOMPARE(int(warnings.keys.size()), 1);
    }
    QVERIFY2(told.contains(DataXml()), qPrintable(told));
    QCOMPARE(Read(DataXml()), QByteArray(kStoreAdminData));
    QVERIFY(KeptChanges::Has(DataXml()));

    Warnings atStart;
    dm = Start();
    GroupEntry north;
    QCOMPARE(dm->GetGroup(1, &north), 0);
    QCOMPARE(QByteArray(north.Name), QByteArray("Renamed North"));
    WAIT_VERIFY(Read(DataXml()).contains("OrgName=\"Renamed North\""));
    WAIT_VERIFY(!KeptChanges::Has(DataXml()));
    QVERIFY(atStart.keys.empty());
    // Every device of the list is still there.
    QVERIFY(Read(DataXml()).contains("DevName=\"Gate\""));
    QVERIFY(Read(DataXml()).contains("DevName=\"Yard\""));
}

// The user's home refuses too: nothing can be kept. The close says the change is lost; the next start, with room,
// says so again (an empty mark needs no room), once.
void tst_KeptChanges::nowhereToKeepItIsToldAtTheCloseAndTheNextStart()
{
    CDataManager *dm = Start();
    Rename(dm, "Renamed North");
    QString told;
    {
        Warnings warnings;
        // The installation and the home under one full disk.
        FillingDisk::Armed full(Root(), 0);
        told = Close(dm);
        QVERIFY(warnings.Has(CDataManager::kDeviceListLostKey));
        QVERIFY(!warnings.Has(CDataManager::kDeviceListKeptKey));
    }
    QVERIFY(!told.isEmpty());
    QCOMPARE(Read(DataXml()), QByteArray(kStoreAdminData));
    QVERIFY(!KeptChanges::Has(DataXml()));
    {
        Warnings atStart;
        dm = Start();
        QVERIFY(atStart.Has(CDataManager::kDeviceListLostBeforeKey));
        StopDataManagerWork(dm);
        m_dm.reset();
    }
    Warnings again;
    dm = Start();
    QVERIFY(again.keys.empty());
}

// At the next start the disk still refuses: the change is the store's pending change (the list shows it) and stays
// kept, through that start's close too, until a start with room writes it.
void tst_KeptChanges::keptChangeThatStillCannotBeWrittenStaysKept()
{
    CDataManager *dm = Start();
    Rename(dm, "Renamed North");
    {
        FillingDisk::Armed full(Root() + QStringLiteral("/install/User"), 0);
        QVERIFY(!Close(dm).isEmpty());
        dm = Start();
        GroupEntry north;
        QCOMPARE(dm->GetGroup(1, &north), 0);
        QCOMPARE(QByteArray(north.Name), QByteArray("Renamed North"));
        QCOMPARE(dm->SaveDeviceData(), -102);
        QVERIFY(KeptChanges::Has(DataXml()));
        Close(dm);
        QVERIFY(KeptChanges::Has(DataXml()));
    }
    QCOMPARE(Read(DataXml()), QByteArray(kStoreAdminData));
    Start();
    WAIT_VERIFY(Read(DataXml()).contains("OrgName=\"Renamed North\""));
    WAIT_VERIFY(!KeptChanges::Has(DataXml()));
}

void tst_KeptChanges::anotherProgramsListWrittenMeanwhileIsMerged_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("conflict");
    QTest::newRow("another device renamed") << QByteArray("DevName=\"Yard\"") << QByteArray("DevName=\"Their Yard\"")
                                            << false;
    QTest::newRow("the same group renamed") << QByteArray("OrgName=\"North\"") << QByteArray("OrgName=\"Their North\"")
                                            << true;
}

// Another program wrote the list between the close that kept the change and the next start: the kept change is
// merged with it by the store's own save, as a save retried after a refusing spell is; where both changed the same
// group, the user's change is written and the other program's list kept beside it, by copy.
void tst_KeptChanges::anotherProgramsListWrittenMeanwhileIsMerged()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, conflict);
    CDataManager *dm = Start();
    Rename(dm, "Renamed North");
    {
        FillingDisk::Armed full(Root() + QStringLiteral("/install/User"), 0);
        QVERIFY(!Close(dm).isEmpty());
    }
    QByteArray theirs = kStoreAdminData;
    theirs.replace(from, to);
    Write(DataXml(), theirs);

    Warnings atStart;
    Start();
    WAIT_VERIFY(Read(DataXml()).contains("OrgName=\"Renamed North\""));
    WAIT_VERIFY(!KeptChanges::Has(DataXml()));
    // The change waited while the disk refused it, and the box says so.
    QCOMPARE(atStart.Has("Tip.Another program changed the device list too. Where both changed the same device or group, "
                         "your change was saved; the other program's list is kept as:"),
             conflict);
    const QStringList aside = QDir(Admin()).entryList({QStringLiteral("data.xml.*-*")}, QDir::Files);
    if (conflict) {
        QCOMPARE(aside.size(), 1);
        QVERIFY2(aside.first().startsWith(QLatin1String("data.xml.theirs-")), qPrintable(aside.first()));
        QCOMPARE(Read(Admin() + QLatin1Char('/') + aside.first()), theirs);
    } else {
        QVERIFY2(aside.isEmpty(), qPrintable(aside.join(QLatin1Char(' '))));
        QVERIFY(Read(DataXml()).contains(to));
    }
}

// Two copies of the program on one list close on one refusing disk, each having added a device (under the same
// new id: each counts its own): each keeps its own change, neither replaces the other's. The next start takes both,
// the later merged into the earlier as another program's (two devices), writes them, and both kept files go.
void tst_KeptChanges::twoCopiesClosingKeepTheirOwn()
{
    // What a close keeps (KeepUnsavedDeviceData): the list and what it was made against, by this process.
    const auto keepAsAClose = [this](const char *name, const char *address) {
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        if (store.Load(QFile::encodeName(DataXml()).constData()) != 0)
            return false;
        const std::string base = store.BaseForKeeping();
        DEVICE_INFO d;
        d.Clear();
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, name);
        DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, address);
        d.OrgID = 1;
        if (!store.AddDevice(&d) || d.ID != 6)
            return false;
        return KeptChanges::Keep(KeptChanges::KeptBasePath(DataXml()), QByteArray::fromStdString(base))
               && KeptChanges::Keep(DataXml(), QByteArray::fromStdString(store.PrintForKeeping()));
    };
    QVERIFY(keepAsAClose("First Dock", "127.0.0.21"));
    // The other copy: another process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(keepAsAClose("Second Dock", "127.0.0.22") ? 0 : 1);
    QVERIFY(child > 0);
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(KeptChanges::KeptFiles(DataXml()).size(), 2);
    QCOMPARE(KeptChanges::KeptFiles(KeptChanges::KeptBasePath(DataXml())).size(), 2);

    CDataManager *dm = Start();
    WAIT_VERIFY(Read(DataXml()).contains("DevName=\"Second Dock\"") && Read(DataXml()).contains("DevName=\"First Dock\""));
    WAIT_VERIFY(KeptChanges::KeptFiles(DataXml()).isEmpty());
    QVERIFY(KeptChanges::KeptFiles(KeptChanges::KeptBasePath(DataXml())).isEmpty());
    QCOMPARE(dm->DeviceCount(), 4);
    // Once: no kept file is left to take again, nothing aside.
    QVERIFY(QDir(Admin()).entryList({QStringLiteral("data.xml.*-*")}, QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(tst_KeptChanges)
#include "tst_keptchanges.moc"
