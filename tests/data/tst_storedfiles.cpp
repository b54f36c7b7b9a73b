#include "data/datamanager.h"
#include "data/settings.h"
#include "data/storedfile.h"
#include "data/xmlfilesave.h"
#include "storefixture.h"
#include "tours/xmlmonitorscheme.h"

#include <tinyxml.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/stat.h>

// The stores of a user's folder and both Config.ini files, damaged in the
// ways a disk, a crash or a hand edit damages them: whatever does not load
// is kept under a name of its own before the first write, the user is told
// of it, and what is written instead is well-formed and owner-only.

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";



static const char kUserInfo[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" "
    "UserType=\"1\" UserPower=\"0\" />\n";

enum Store { DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig, GlobalConfig };
Q_DECLARE_METATYPE(Store)

class tst_StoredFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedFileIsSetAsideBeforeTheFirstWrite_data();
    void damagedFileIsSetAsideBeforeTheFirstWrite();
    void damagedFileWithNothingToWriteStaysInPlace();
    void nestingIsBoundedBeforeParsing_data();
    void nestingIsBoundedBeforeParsing();
    void charactersXmlCannotHoldAreDroppedOnLoad();
    void configReadFailureLastsUntilSetAside();
    void everyWriterLeavesUserOwnerOnly();

private:
    QString admin() const { return m_root.filePath("User/admin"); }
    QString pathOf(Store store) const;
    static void write(const QString &path, const QByteArray &text);
    static QByteArray read(const QString &path);
    // The "<name>.bad-*" files beside the path.
    static QStringList setAside(const QString &path);
    static bool wellFormedXml(const QByteArray &text);
    void logIn();
    // Changes something of the store and saves it the way its page does.
    int changeAndSave(Store store);

    QTemporaryDir m_root;
    CDataManager *m_dm = nullptr;
    QList<QPair<QString, QString>> m_told;
};

QString tst_StoredFiles::pathOf(Store store) const
{
    switch (store) {
    case DataXml: return admin() + "/data.xml";
    case UserList: return admin() + "/userlist.xml";
    case AlarmLink: return admin() + "/alarmlink.xml";
    case MonitorScheme: return admin() + "/MonitorScheme.xml";
    case Backup: return admin() + "/backup.xml";
    case BackupPeriod: return admin() + "/backupPeriod.xml";
    case UserInfo: return admin() + "/userinfo.xml";
    case UserConfig: return admin() + "/Config.ini";
    case GlobalConfig: return m_root.filePath("User/Config.ini");
    }
    return QString();
}

void tst_StoredFiles::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray tst_StoredFiles::read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList tst_StoredFiles::setAside(const QString &path)
{
    const QFileInfo info(path);
    QStringList names;
    for (const QString &name : info.dir().entryList({info.fileName() + ".bad-*"}, QDir::Files))
        names << info.dir().filePath(name);
    return names;
}

bool tst_StoredFiles::wellFormedXml(const QByteArray &text)
{
    // TinyXML writes top-level elements side by side: read them wrapped.
    QByteArray body = text;
    if (body.startsWith("<?xml"))
        body = body.mid(body.indexOf("?>") + 2);
    QXmlStreamReader reader("<wrap>" + body + "</wrap>");
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

void tst_StoredFiles::init()
{
    m_told.clear();
    SetStoredFileNotice([this](const std::string &path, const std::string &aside) {
        m_told << qMakePair(QString::fromStdString(path), QString::fromStdString(aside));
    });
    QDir().mkpath(m_root.filePath("bin"));
    write(pathOf(GlobalConfig), "[Login]\nUser=admin\n");
    write(pathOf(DataXml), kStoreAdminData);
    write(pathOf(UserInfo), kUserInfo);
    write(pathOf(UserConfig), "[Basic]\nRecoverPreview=false\n");
    write(pathOf(UserList), QByteArray(kDecl)
                                + "<Userinfo>\n    <GlobalID ID=\"2\" />\n"
                                  "    <User UserID=\"1\" UserName=\"admin\" />\n</Userinfo>\n");
    write(pathOf(AlarmLink), QByteArray(kDecl) + "<AlarmLink />\n");
    write(pathOf(MonitorScheme),
          QByteArray(kDecl) + "<MonitorScheme>\n    <Tasks idCreator=\"1\" />\n</MonitorScheme>\n");
    // The backup stores write their own empty files.
    CXmlBackUpManager backup;
    backup.Load(pathOf(Backup).toUtf8().constData());
    QCOMPARE(backup.Save(), 0);
    CXmlBackupPeriodTimeManager period;
    period.Load(pathOf(BackupPeriod).toUtf8().constData());
    period.AddWeek(0);
    QCOMPARE(period.Save(), 0);
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
}

void tst_StoredFiles::cleanup()
{
    delete m_dm;
    m_dm = nullptr;
    SetStoredFileNotice(nullptr);
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

void tst_StoredFiles::logIn()
{
    m_dm->m_userName = "admin";
    m_dm->m_userFolder = admin();
    m_dm->LoadAll();
}

int tst_StoredFiles::changeAndSave(Store store)
{
    switch (store) {
    case DataXml: {
        GroupEntry area;
        area.ParentID = 0;
        area.SetName("South");
        if (m_dm->AddGroup(&area) <= 0)
            return -1;
        return m_dm->SaveDeviceData();
    }
    case UserList: {
        UserListEntry carol;
        qstrcpy(carol.UserName, "carol");
        m_dm->m_userList.AddUser(carol);
        return m_dm->SaveUserList();
    }
    case AlarmLink:
        return m_dm->SaveAlarmLink();
    case MonitorScheme:
        m_dm->GetMonitorScheme()->AddTask("Tour", 4);
        return m_dm->GetMonitorScheme()->Save();
    case Backup: {
        // As the storage-plan page saves: a kept file goes aside first.
        CXmlBackUpManager *plan = m_dm->GetBackupManager();
        plan->SetCover(true);
        if (plan->IsFileKept())
            plan->SetKeptFileAside();
        return plan->Save();
    }
    case BackupPeriod: {
        CXmlBackupPeriodTimeManager *period = m_dm->GetBackupPeriodManager();
        period->AddWeek(1);
        if (period->IsFileKept())
            period->SetKeptFileAside();
        return period->Save();
    }
    case UserInfo:
        return m_dm->SaveUserInfo(false);
    case UserConfig:
    case GlobalConfig:
        m_dm->m_settings.recoverPreview = true;
        return m_dm->SaveConfig() ? 0 : -1;
    }
    return -1;
}

void tst_StoredFiles::damagedFileIsSetAsideBeforeTheFirstWrite_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("damaged");

    QByteArray garbage;
    for (int i = 0; i < 700; ++i)
        garbage += char((i * 7919 + 13) % 256);
    const QByteArray deep = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);

    const struct
    {
        Store store;
        const char *name;
        const char *root;
    } xmlStores[] = {
        {DataXml, "data.xml", "DeviceInfo"},         {UserList, "userlist.xml", "Userinfo"},
        {AlarmLink, "alarmlink.xml", "AlarmLink"},   {MonitorScheme, "MonitorScheme.xml", "MonitorScheme"},
        {Backup, "backup.xml", "BackupManager"},     {BackupPeriod, "backupPeriod.xml", "BackupManager"},
        {UserInfo, "userinfo.xml", "Userinfo"},
    };
    for (const auto &s : xmlStores) {
        const QByteArray root(s.root);
        const QByteArray whole = s.store == DataXml ? QByteArray(kStoreAdminData)
                                 : s.store == UserInfo
                                     ? QByteArray(kUserInfo)
                                     : QByteArray(kDecl) + "<" + root + ">\n    <Item Name=\"x\" />\n</" + root + ">\n";
        QTest::newRow(QByteArray(s.name) + " truncated") << s.store << whole.left(whole.size() / 2);
        QTest::newRow(QByteArray(s.name) + " garbage") << s.store << garbage;
        QTest::newRow(QByteArray(s.name) + " wrong root") << s.store << QByteArray(kDecl) + "<Wrong Name=\"x\" />\n";
        QTest::newRow(QByteArray(s.name) + " nested 100000 deep")
            << s.store << QByteArray(kDecl) + "<" + root + ">" + deep + "</" + root + ">\n";
    }
    for (Store store : {UserConfig, GlobalConfig}) {
        const QByteArray name = store == UserConfig ? "user Config.ini" : "global Config.ini";
        QTest::newRow(name + " truncated") << store << QByteArray("[Basic]\nRecoverPreview=false\n[Sto");
        QTest::newRow(name + " cut key") << store << QByteArray("[Login]\nUser=admin\nAutoLo");
        QTest::newRow(name + " garbage") << store << garbage;
    }
}

void tst_StoredFiles::damagedFileIsSetAsideBeforeTheFirstWrite()
{
    QFETCH(Store, store);
    QFETCH(QByteArray, damaged);
    const QString path = pathOf(store);
    write(path, damaged);
    logIn();
    QVERIFY(m_dm->UnreadableFiles().contains(path)
            || (store == Backup && m_dm->GetBackupManager()->IsFileKept())
            || (store == BackupPeriod && m_dm->GetBackupPeriodManager()->IsFileKept()));
    // Loading alone moves nothing and tells nothing of a move.
    QCOMPARE(read(path), damaged);
    QVERIFY(m_told.isEmpty());

    QCOMPARE(changeAndSave(store), 0);
    const QStringList aside = setAside(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read(aside.first()), damaged);
    QCOMPARE(m_told, (QList<QPair<QString, QString>>{qMakePair(path, aside.first())}));
    const QByteArray written = read(path);
    QVERIFY(!written.isEmpty());
    if (path.endsWith(".ini"))
        QVERIFY(IniFileReads(path));
    else
        QVERIFY2(wellFormedXml(written), written.constData());

    // Once aside, later saves write in place: nothing more is moved or told.
    QCOMPARE(changeAndSave(store), 0);
    QCOMPARE(setAside(path).size(), 1);
    QCOMPARE(m_told.size(), 1);
}

void tst_StoredFiles::damagedFileWithNothingToWriteStaysInPlace()
{
    // The close writes data.xml only when something changed: a damaged file
    // nobody changed is not replaced by the empty document it loaded as.
    const QByteArray damaged = QByteArray(kStoreAdminData).left(200);
    write(pathOf(DataXml), damaged);
    logIn();
    QCOMPARE(m_dm->SaveDeviceData(), -102);
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(read(pathOf(DataXml)), damaged);
    QVERIFY(setAside(pathOf(DataXml)).isEmpty());
    QVERIFY(m_told.isEmpty());
}

void tst_StoredFiles::nestingIsBoundedBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loads");
    auto nest = [](int depth, const QByteArray &open, const QByteArray &close) {
        return open.repeated(depth) + close.repeated(depth);
    };
    QTest::newRow("256 levels") << nest(256, "<a>", "</a>") << true;
    QTest::newRow("257 levels") << nest(257, "<a>", "</a>") << false;
    QTest::newRow("100000 levels") << nest(100000, "<a>", "</a>") << false;
    QTest::newRow("siblings do not add up") << "<r>" + QByteArray("<a><b/></a>").repeated(5000) + "</r>" << true;
    QTest::newRow("'/' and '>' inside quotes")
        << nest(100000, "<a b=\"/\" c='>'>", "</a>") << false;
    QTest::newRow("after a processing instruction")
        << "<?pi x>" + nest(100000, "<a>", "</a>") << false;
    QTest::newRow("after comments and CDATA")
        << "<r><!-- <b> --><![CDATA[<c>]]>" + nest(100000, "<a>", "</a>") + "</r>" << false;
    QTest::newRow("markup in comments and CDATA is not nesting")
        << "<r><!--" + QByteArray("<a>").repeated(1000) + "--><![CDATA[" + QByteArray("<a>").repeated(1000) + "]]></r>"
        << true;
}

void tst_StoredFiles::nestingIsBoundedBeforeParsing()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, loads);
    const QString path = m_root.filePath("deep.xml");
    write(path, text);
    TiXmlDocument doc;
    QCOMPARE(LoadXmlDocument(&doc, path.toStdString()), loads);
    QCOMPARE(doc.RootElement() != nullptr, loads);
}

void tst_StoredFiles::charactersXmlCannotHoldAreDroppedOnLoad()
{
    QByteArray data(kStoreAdminData);
    data.replace("DevName=\"Gate\"", "DevName=\"Ga&#x1D;t\xA4\xFF" "e\xE2\x82\xAC\xEF\xBF\xBF\"");
    write(pathOf(DataXml), data);
    logIn();
    QCOMPARE(m_dm->DeviceCount(), 2);
    // The record reads without them, as the file will hold it. The bytes
    // that are no UTF-8 are no text of the code page either: they are not
    // dropped but marked.
    DEVICE_INFO *gate = m_dm->GetDevice(3);
    QVERIFY(gate);
    const QByteArray name(gate->DevName);
    gate->Release();
    QCOMPARE(name, QByteArray("Gat\xEF\xBF\xBD\xEF\xBF\xBD" "e\xE2\x82\xAC"));

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("South");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    const QByteArray saved = read(pathOf(DataXml));
    QVERIFY2(wellFormedXml(saved), saved.constData());
    QVERIFY(saved.contains("DevName=\"Gat\xEF\xBF\xBD\xEF\xBF\xBD" "e\xE2\x82\xAC\""));
    // Every other device is written as it was read.
    const QByteArray yard = QByteArray(kStoreAdminData).mid(QByteArray(kStoreAdminData).indexOf("<Device ID=\"5\""));
    QVERIFY(saved.contains(yard.left(yard.indexOf('\n'))));
}

void tst_StoredFiles::configReadFailureLastsUntilSetAside()
{
    write(pathOf(UserConfig), "[Basic\nRecoverPreview=true\n");
    logIn();
    QVERIFY(m_dm->IsConfigUnreadable());
    QVERIFY(m_dm->UnreadableFiles().contains(pathOf(UserConfig)));
    QVERIFY(m_dm->SaveConfig());
    QVERIFY(!m_dm->IsConfigUnreadable());
    QCOMPARE(m_told.size(), 1);
    QCOMPARE(read(m_told.first().second), QByteArray("[Basic\nRecoverPreview=true\n"));

    // A global file the login has written whole meanwhile is not moved.
    write(pathOf(GlobalConfig), "[Login\nUser=admin\n");
    logIn();
    QVERIFY(m_dm->IsConfigUnreadable());
    write(pathOf(GlobalConfig), "[Login]\nUser=admin\n");
    QVERIFY(m_dm->SaveConfig());
    QVERIFY(!m_dm->IsConfigUnreadable());
    QCOMPARE(m_told.size(), 1);
    QVERIFY(setAside(pathOf(GlobalConfig)).isEmpty());
}

void tst_StoredFiles::everyWriterLeavesUserOwnerOnly()
{
    // Files and folders as another program or an older run left them.
    const QString user = m_root.filePath("User");
    for (const QString &folder : {user, admin()})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    for (Store store : {DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig,
                        GlobalConfig})
        QFile::setPermissions(pathOf(store), QFileDevice::Permissions(0x6644));
    logIn();
    QVERIFY(m_dm->AddDevice([] {
        DEVICE_INFO d;
        d.Clear();
        DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), "new");
        DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), "127.0.0.9");
        d.Port = 8000;
        d.TotalChannel = 1;
        d.DevFac = 1;
        return d;
    }()) > 0);
    // A new user's own folder and file, as the user page makes them.
    const QString carol = user + "/carol";
    QVERIFY(QDir().mkpath(carol));
    m_dm->WaitForOwnerOnlySweep();
    CXmlUserInfo record;
    QCOMPARE(record.Save((carol + "/userinfo.xml").toUtf8().constData()), 0);
    for (Store store : {DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig})
        QCOMPARE(changeAndSave(store), 0);

    QStringList open;
    QDirIterator walk(user, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList entries{user};
    while (walk.hasNext())
        entries << walk.next();
    for (const QString &entry : entries) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(entry).constData(), &st), 0);
        if (st.st_mode & 077)
            open << QStringLiteral("%1 %2").arg(entry).arg(st.st_mode & 07777, 0, 8);
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
}

QTEST_GUILESS_MAIN(tst_StoredFiles)
#include "tst_storedfiles.moc"
