/*
 * Gives the store tests a temporary run folder with a small file for each store, and saves one
 * change of one store at a time. SetUp writes the files and makes the data manager, but nothing is
 * loaded until logIn, so a test can replace a file between the two, as saveThroughLinks does.
 * TearDown drops the manager and empties the folder for the next test. QVERIFY and QCOMPARE in
 * these helpers return from the helper alone: the caller runs on unless it asks
 * QTest::currentTestFailed.
 */
#include "storedfilesfixture.h"

#include <unistd.h>

// The user's Config.ini and the global one share a file name and differ only by folder, so a file
// name alone does not tell the stores apart.
QString StoredFilesFixture::pathOf(Store store) const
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

void StoredFilesFixture::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray StoredFilesFixture::read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList StoredFilesFixture::setAside(const QString &path)
{
    const QFileInfo info(path);
    QStringList names;
    for (const QString &name : info.dir().entryList({info.fileName() + ".bad-*"}, QDir::Files))
        names << info.dir().filePath(name);
    return names;
}

QStringList StoredFilesFixture::keptCopies(const QString &path)
{
    const QFileInfo info(path);
    QStringList names;
    // The pattern asks for "-20" after the kind, so data.xml.bad-20 with more behind it counts,
    // while data.xml.lock or data.xml.link1 does not.
    for (const QString &name : info.dir().entryList({info.fileName() + ".*-20*"}, QDir::Files))
        names << info.dir().filePath(name);
    return names;
}

// With three links the chain runs path, target.link1, target.link2, target: each round links from
// the last name to the next, and the last round names the target itself.
QStringList StoredFilesFixture::linkTo(const QString &path, const QString &target, int links, bool relative)
{
    QStringList texts;
    // symlink fails where the name is already taken, so the store's own file has to go first.
    QFile::remove(path);
    QString from = path;
    for (int i = 1; i <= links; ++i) {
        const QString to = i == links ? target : target + QStringLiteral(".link%1").arg(i);
        // A relative link is resolved from the folder it lies in, so the text is worked out anew
        // for each one: "../../shared/data.xml.link1" from the user's folder, then plain
        // "data.xml.link2" beside the target.
        const QString text = relative ? QDir(QFileInfo(from).absolutePath()).relativeFilePath(to) : to;
        if (::symlink(QFile::encodeName(text).constData(), QFile::encodeName(from).constData()) != 0)
            return {};
        texts << text;
        from = to;
    }
    return texts;
}

QStringList StoredFilesFixture::linksFrom(const QString &path, int links)
{
    QStringList texts;
    QString from = path;
    for (int i = 0; i < links; ++i) {
        char buffer[4096];
        // readlink fails on a regular file or a missing name, which ends the walk early and makes
        // the list shorter than asked. It writes no closing zero, so the text is cut by the length
        // n.
        const ssize_t n = ::readlink(QFile::encodeName(from).constData(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        const QString text = QFile::decodeName(QByteArray(buffer, int(n)));
        texts << text;
        // A relative text is joined to the folder of the link just read; any ".." in it is left
        // for the system to resolve on the next readlink.
        from = text.startsWith(QLatin1Char('/')) ? text : QFileInfo(from).absolutePath() + QLatin1Char('/') + text;
    }
    return texts;
}

// The login comes after the links are made, so the store is loaded through the chain as well as
// saved through it.
void StoredFilesFixture::saveThroughLinks(Store store, const QByteArray &content, int links, bool relative, bool kept,
                                          const std::function<void(const QString &target)> &check)
{
    const QString path = pathOf(store);
    const QString shared = m_root.filePath("shared");
    QVERIFY(QDir().mkpath(shared));
    const QString target = shared + "/" + QFileInfo(path).fileName();
    write(target, content);
    const QStringList chain = linkTo(path, target, links, relative);
    QCOMPARE(chain.size(), links);
    logIn();
    // The log database beside the global Config.ini comes and goes with files of its own (its pending journals)
    // while the log thread writes: they are not the save's.
    auto files = [](const QString &folder) {
        // QDir::System also lists links that lead nowhere, so a dangling link left by a save would
        // show up in the comparison.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const QString &name) { return name.startsWith(QLatin1String("ProcessInfo.db")); }),
                    names.end());
        return names;
    };
    // Both listings are taken after the login and before the first save, so the chain's own links
    // and whatever the login made are part of the starting state.
    const QStringList besideTarget = files(shared);
    const QStringList besidePath = files(QFileInfo(path).path());

    // The second save shows that the first left the chain usable and that no further copy is kept:
    // the count stays at 1, not 2.
    for (int save = 1; save <= 2; ++save) {
        QCOMPARE(changeAndSave(store), 0);
        // A save that renamed a new file over the link would leave a regular file at the path, and
        // linksFrom would return a shorter list.
        QCOMPARE(linksFrom(path, links), chain);
        QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
        check(target);
        // A failed QVERIFY inside the check returns from the check only, so the failure has to be
        // asked for here to stop the loop.
        if (QTest::currentTestFailed())
            return;
        const QStringList copies = keptCopies(path);
        QCOMPARE(copies.size(), kept ? 1 : 0);
        // The copy holds the content from before the first save, and must still do so after the
        // second.
        if (kept)
            QCOMPARE(read(copies.first()), content);
        QVERIFY2(files(shared) == besideTarget, qPrintable(files(shared).join(' ') + " | " + besideTarget.join(' ')));
        QStringList expected = besidePath;
        for (const QString &copy : copies)
            expected << QFileInfo(copy).fileName();
        // The copies' names were added at the end while the listing is ordered by name, so without
        // the sort equal sets could compare as different.
        expected.sort();
        const QStringList now = files(QFileInfo(path).path());
        QVERIFY2(now == expected, qPrintable(now.join(' ') + " | " + expected.join(' ')));
    }
}

bool StoredFilesFixture::wellFormedXml(const QByteArray &text)
{
    // TinyXML writes top-level elements side by side: read them wrapped.
    QByteArray body = text;
    // An XML declaration is allowed only at the very start of a document, so it would be an error
    // inside the wrap.
    if (body.startsWith("<?xml"))
        body = body.mid(body.indexOf("?>") + 2);
    QXmlStreamReader reader("<wrap>" + body + "</wrap>");
    // atEnd also turns true after an error, so the loop ends on broken text too. Empty text leaves
    // an empty wrap and counts as well formed.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QMap<QString, QString> StoredFilesFixture::iniView(const QString &path)
{
    // Static, so the number goes on rising across the tests of a run even though TearDown empties
    // the folder, and no name comes back.
    static int copies = 0;
    const QString copy = m_root.filePath(QStringLiteral("view-%1.ini").arg(++copies));
    QFile::remove(copy);
    QFile::copy(path, copy);
    QMap<QString, QString> view;
    {
        // The inner block ends the settings object's life before its file is removed.
        const CIniSettings ini(copy);
        // A list is shown joined, a and b as "a|b"; a single value is shown as it is.
        for (const QString &key : ini.allKeys())
            view.insert(key, ini.value(key).toStringList().join(QLatin1Char('|')));
    }
    QFile::remove(copy);
    return view;
}
void StoredFilesFixture::SetUp()
{
    m_told.clear();
    // The callback holds this fixture's address, so TearDown has to take it out again.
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
    // Made last, when the files are in place. If a check above fails, SetUp returns early and m_dm
    // stays null, which TearDown's delete accepts.
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
}

void StoredFilesFixture::TearDown()
{
    // The manager goes while its files and the notice callback are still there.
    delete m_dm;
    m_dm = nullptr;
    SetStoredFileNotice(nullptr);
    QDir(m_root.path()).removeRecursively();
    // QTemporaryDir keeps its path but does not make the folder again, and the next SetUp writes
    // into the same one.
    QDir().mkpath(m_root.path());
}

// Stands in for a real login: name and folder are set by hand, no password is asked, and the files
// must be in place before LoadAll.
void StoredFilesFixture::logIn()
{
    m_dm->m_userName = "admin";
    m_dm->m_userFolder = admin();
    m_dm->LoadAll();
}

// Returns 0 when saved; a group that could not be added, a failed SaveConfig or an unknown store
// gives -1.
int StoredFilesFixture::changeAndSave(Store store)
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
    // Both Config.ini files are saved by the one SaveConfig call. SetUp wrote RecoverPreview=false
    // for the user, so true is a real change; the bool result is turned into the 0 or -1 of the
    // other stores.
    case UserConfig:
    case GlobalConfig:
        m_dm->m_settings.recoverPreview = true;
        return m_dm->SaveConfig() ? 0 : -1;
    }
    return -1;
}

