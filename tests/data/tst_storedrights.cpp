// Another user's stored files in a folder everyone may write (a shared User folder): a save writes its text
// beside the file and renames it over, which such a folder lets any user do, so every store asks first whether
// the running user may write the file itself. A file he may not (its owner's, by its mode or an ACL) is left byte
// for byte and still its owner's, he is told once, and no later save writes the change behind his back; root
// still saves a file he owns and still leaves one he made read-only. A file root saves stays its user's.
#include "../ordinaryuser.h"
#include "data/configfile.h"
#include "data/settings.h"
#include "data/sqlconnections.h"
#include "core/replacedowner.h"
#include "data/storedfile.h"
#include "storedfiles.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "data/xmluserlist.h"
#include "storefixture.h"

#include <QDir>
#include <QSqlQuery>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tinyxml.h>

#include <sys/stat.h>

namespace {

const QByteArray kSettings = "[Alarm]\nAcceptAll=false\nSound=true\n\n[Login]\nAutoLogin=false\n";
const QByteArray kUserList = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                             "<Userinfo>\n    <User UserID=\"1\" UserName=\"admin\" />\n</Userinfo>\n";
const QByteArray kLayout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview />\n";
const QString kSettingsReadOnly =
    QStringLiteral("Tip.The settings file is read-only: it is left as it is and the settings are not saved.");
const QString kSettingsEdited =
    QStringLiteral("Tip.Settings edited by hand are now saved in the program's own form. The original is kept as:");
// Settings with a line a save does not write back: replaced whole, the original kept by copy.
const char kEditedSettings[] = "settings edited by hand";


// The store's file name and its text.
QString FileOf(const QString &store)
{
    if (store == QLatin1String("device list"))
        return QStringLiteral("data.xml");
    if (store == QLatin1String("settings") || store == QLatin1String(kEditedSettings))
        return QStringLiteral("Config.ini");
    if (store == QLatin1String("user list"))
        return QStringLiteral("userlist.xml");
    return QStringLiteral("preview.xml");
}

QByteArray TextOf(const QString &store)
{
    if (store == QLatin1String("device list"))
        return kStoreAdminData;
    if (store == QLatin1String("settings"))
        return kSettings;
    if (store == QLatin1String(kEditedSettings))
        return "; written by the installer\n" + kSettings;
    if (store == QLatin1String("user list"))
        return kUserList;
    return kLayout;
}

// The user's two changes of the store, each saved as the program saves it, then the save thread's ticks of a
// while: what each step gave, one line each, and what the user was told.
QStringList ChangeTwice(const QString &store, const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    QStringList lines;
    Told told;
    if (store == QLatin1String("device list")) {
        XMLDeviceInfo list;
        list.SetFullRecord(true);
        lines << QStringLiteral("load %1").arg(list.Load(file.constData()));
        list.DeleteDevice(3);
        lines << QStringLiteral("save %1").arg(list.SaveNow());
        list.DeleteDevice(5);
        lines << QStringLiteral("save %1").arg(list.SaveNow());
        for (int tick = 0; tick < 31; ++tick)
            list.SaveTick();
        lines << (list.HasUnsavedChanges() ? QStringLiteral("waiting") : QStringLiteral("nothing waiting"));
    } else if (store == QLatin1String("settings") || store == QLatin1String(kEditedSettings)) {
        const QString folder = QFileInfo(path).path();
        if (store == QLatin1String(kEditedSettings))
            lines << (ReadyConfigForWrite(path, ConfigScope::User) ? QStringLiteral("ready") : QStringLiteral("not ready"));
        SettingsBlock block;
        for (bool accept : {true, false}) {
            block.acceptAll = accept;
            const bool saved = SaveSettings(block, QString(), folder);
            lines << (saved ? QStringLiteral("saved") : ConfigNotSavedTextKey({path}));
        }
    } else if (store == QLatin1String("user list")) {
        CXmlUserList list;
        lines << QStringLiteral("load %1").arg(list.Load(file.constData()));
        for (const char *name : {"porter", "guard"}) {
            UserListEntry entry;
            qstrncpy(entry.UserName, name, sizeof entry.UserName);
            list.AddUser(entry);
            lines << QStringLiteral("save %1").arg(list.Save(file.constData()) == 0 ? 0 : -1);
        }
    } else {
        TiXmlDocument doc;
        lines << QStringLiteral("load %1").arg(LoadXmlDocument(&doc, file.toStdString()) ? 0 : -1);
        for (const char *value : {"1", "2"}) {
            doc.RootElement()->SetAttribute("Changed", value);
            lines << QStringLiteral("save %1").arg(SaveXmlDocumentAtomic(doc, file.toStdString()) ? 0 : -1);
        }
    }
    return lines + told.lines;
}

// What ChangeTwice gives when both saves are refused as a read-only file (left: the user told once), or when
// both get through.
QStringList Expected(const QString &store, const QString &path, bool left)
{
    const QString told = QString::fromLatin1(kStoredFileReadOnlyKey) + QLatin1Char(' ') + path;
    if (store == QLatin1String("settings"))
        return left ? QStringList{kSettingsReadOnly, kSettingsReadOnly} : QStringList{"saved", "saved"};
    const QString save = left ? QStringLiteral("save -102") : QStringLiteral("save 0");
    if (store == QLatin1String("device list"))
        return QStringList{"load 0", save, save, "nothing waiting"} + (left ? QStringList{told} : QStringList());
    const QString other = left ? QStringLiteral("save -1") : QStringLiteral("save 0");
    return QStringList{"load 0", other, other} + (left ? QStringList{told} : QStringList());
}

struct FileState
{
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);
    mode_t mode = 0;
};

FileState StateOf(const QString &path)
{
    struct stat st;
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        state.owner = st.st_uid;
        state.group = st.st_gid;
        state.mode = st.st_mode & 07777;
    }
    return state;
}

// Owner, group and mode, as `ls -n` shows them.
QString Shown(const FileState &state)
{
    return QStringLiteral("%1:%2 0%3").arg(state.owner).arg(state.group).arg(state.mode, 0, 8);
}

} // namespace

class TstStoredRights : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_folders = 0;

    // A folder of the given mode (a User folder unless named otherwise), root's, in a temporary folder anyone may
    // pass.
    QString NewSharedFolder(int mode, const QString &name = QStringLiteral("User"))
    {
        const QString folder = m_dir.filePath(QStringLiteral("f%1/").arg(++m_folders) + name);
        if (!QDir().mkpath(folder))
            return QString();
        for (const QString &pass : {m_dir.path(), QFileInfo(folder).path()}) {
            if (::chmod(QFile::encodeName(pass).constData(), 0755) != 0)
                return QString();
        }
        return ::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0 ? folder : QString();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each store's file, root's, in a shared folder (sticky 01777, or 0777 where a rename may replace any file),
    // changed and saved twice and ticked on by an ordinary user (nobody) who may not write it: by its mode, or by
    // an ACL on a file whose mode lets everyone write. Root, the owner: saves 0644, leaves 0444.
    void anotherUsersFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("aclDenies");
        QTest::addColumn<bool>("left");
        for (const char *store : {"device list", "settings", "user list", "layout"}) {
            for (int folder : {01777, 0777}) {
                const QByteArray in = QByteArray(store) + ", folder 0" + QByteArray::number(folder, 8);
                QTest::newRow(in + ", nobody, root's 0644") << store << folder << true << 0644 << false << true;
                QTest::newRow(in + ", nobody, root's 0666, an ACL denying it")
                    << store << folder << true << 0666 << true << true;
            }
            const QByteArray in = QByteArray(store) + ", folder 01777";
            QTest::newRow(in + ", root, root's 0644") << store << 01777 << false << 0644 << false << false;
            QTest::newRow(in + ", root, root's 0444") << store << 01777 << false << 0444 << false << true;
        }
    }

    void anotherUsersFileIsLeftAlone()
    {
        QFETCH(QString, store);
        QFETCH(int, folderMode);
        QFETCH(bool, asNobody);
        QFETCH(int, mode);
        QFETCH(bool, aclDenies);
        QFETCH(bool, left);
        const QByteArray why = OrdinaryUser::WhyNot();
        if (!why.isEmpty())
            QSKIP(why.constData());
        const QString folder = NewSharedFolder(folderMode);
        QVERIFY2(!folder.isEmpty(), std::strerror(errno));
        const QString path = folder + QLatin1Char('/') + FileOf(store);
        const QByteArray text = TextOf(store);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        }
        QVERIFY2(OrdinaryUser::Own(path, 0, 0), std::strerror(errno));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        if (aclDenies) {
            const int error = OrdinaryUser::SetUserAcl(path, OrdinaryUser::kUid, 4);
            if (error == EOPNOTSUPP)
                QSKIP("the file system of the test's folder has no ACLs");
            QVERIFY2(error == 0, std::strerror(error));
        }
        const FileState before = StateOf(path);

        QStringList lines;
        if (asNobody) {
            bool ran = false;
            const QByteArray found = OrdinaryUser::Run(
                [&]() {
                    // The file's own rights deny this user, whatever the folder lets him do.
                    const bool mayWrite = ::access(QFile::encodeName(path).constData(), W_OK) == 0;
                    return ((mayWrite ? QStringList{"nobody may write the file"} : QStringList())
                            + ChangeTwice(store, path))
                        .join(QLatin1Char('\n'))
                        .toUtf8();
                },
                &ran);
            QVERIFY2(ran, found.constData());
            lines = QString::fromUtf8(found).split(QLatin1Char('\n'));
        } else {
            lines = ChangeTwice(store, path);
        }
        const FileState after = StateOf(path);
        QCOMPARE(after.owner, uid_t(0));
        if (left) {
            QCOMPARE(Read(path), text);
            QCOMPARE(after.mode, before.mode);
        } else {
            QVERIFY(Read(path) != text);
        }
        const QStringList beside = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(beside, QStringList{FileOf(store)});
        QCOMPARE(lines, Expected(store, path, left));
    }

    // Each store's file of another user's, saved twice by root (an administrator running the program once, a
    // service start): every save writes its text beside the file and renames it over, and the file stays its
    // user's and his group's, of the mode the rule gives (owner-only under User, elsewhere the old mode; the
    // settings always owner-only), and so does the copy kept of settings edited by hand. An ordinary user (nobody)
    // saving his own file: as ever. Nobody saving another user's file that its group lets him write, in a folder
    // whose new files take the folder's group (set-group-ID): the file keeps its group and mode, but becomes his
    // (only root may give a file away).
    void savedFileKeepsItsOwner_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("underUser");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("ownerAfter");
        QTest::addColumn<int>("modeAfter");
        const uint nobody = OrdinaryUser::kUid;
        const uint nogroup = OrdinaryUser::kGid;
        for (const char *store : {"device list", "settings", "user list", "layout", kEditedSettings}) {
            const bool settings = QByteArray(store).contains("settings");
            const QByteArray name(store);
            QTest::newRow(name + ", root, nobody's 0600 under User")
                << store << true << false << nobody << nogroup << 0600 << nobody << 0600;
            QTest::newRow(name + ", root, 1234:4321's 0640 elsewhere")
                << store << false << false << 1234u << 4321u << 0640 << 1234u << (settings ? 0600 : 0640);
            QTest::newRow(name + ", nobody, his own 0600 under User")
                << store << true << true << nobody << nogroup << 0600 << nobody << 0600;
            QTest::newRow(name + ", nobody, 1234:nogroup's 0660 in a folder of group 4321's")
                << store << false << true << 1234u << nogroup << 0660 << nobody << (settings ? 0600 : 0660);
        }
    }

    void savedFileKeepsItsOwner()
    {
        QFETCH(QString, store);
        QFETCH(bool, underUser);
        QFETCH(bool, asNobody);
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(int, mode);
        QFETCH(uint, ownerAfter);
        QFETCH(int, modeAfter);
        const QByteArray why = OrdinaryUser::WhyNot();
        if (!why.isEmpty())
            QSKIP(why.constData());
        // 0777: a rename over another user's file in a sticky folder is refused whatever the file lets.
        const QString folder = NewSharedFolder(0777, underUser ? QStringLiteral("User") : QStringLiteral("Shared"));
        QVERIFY2(!folder.isEmpty(), std::strerror(errno));
        if (!underUser && asNobody) {
            QVERIFY2(OrdinaryUser::Own(folder, uid_t(-1), 4321), std::strerror(errno));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 02777) == 0);
        }
        const QString path = folder + QLatin1Char('/') + FileOf(store);
        const QByteArray text = TextOf(store);
        QVERIFY(Write(path, text));
        QVERIFY2(OrdinaryUser::Own(path, owner, group), std::strerror(errno));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

        QStringList lines;
        if (asNobody) {
            bool ran = false;
            const QByteArray found =
                OrdinaryUser::Run([&]() { return ChangeTwice(store, path).join(QLatin1Char('\n')).toUtf8(); }, &ran);
            QVERIFY2(ran, found.constData());
            lines = QString::fromUtf8(found).split(QLatin1Char('\n'));
        } else {
            lines = ChangeTwice(store, path);
        }
        QVERIFY(Read(path) != text);
        const FileState after = StateOf(path);
        QCOMPARE(Shown(after), Shown({uid_t(ownerAfter), gid_t(group), mode_t(modeAfter)}));

        // Beside it, only the copy of settings edited by hand, as the original was.
        QStringList beside = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY(beside.removeOne(FileOf(store)));
        QStringList expected = Expected(store == QLatin1String(kEditedSettings) ? QStringLiteral("settings") : store,
                                        path, false);
        if (store == QLatin1String(kEditedSettings)) {
            QCOMPARE(beside.size(), 1);
            const QString copy = folder + QLatin1Char('/') + beside.takeFirst();
            QVERIFY2(copy.startsWith(path + QStringLiteral(".edited-")), qPrintable(copy));
            QCOMPARE(Read(copy), text);
            QCOMPARE(Shown(StateOf(copy)), Shown({uid_t(ownerAfter), gid_t(group), mode_t(underUser ? 0600 : mode)}));
            expected = QStringList{"ready"} + expected + QStringList{kSettingsEdited + QLatin1Char(' ') + copy};
        }
        QCOMPARE(beside, QStringList());
        QCOMPARE(lines, expected);
    }

    // Root making a user's files where there were none (his User folder nobody's, his own folder not there yet):
    // his folder and its maps folder, each store's file, the settings, the log database and the files SQLite
    // makes beside it while it is open are his and his group's, owner-only; his next run (a child as nobody)
    // reads every file and writes the database. Root's own folder keeps root's files.
    void newFilesAreTheUsers_data()
    {
        QTest::addColumn<bool>("usersFolder");
        QTest::newRow("in a User folder of nobody's") << true;
        QTest::newRow("in a User folder of root's") << false;
    }

    void newFilesAreTheUsers()
    {
        QFETCH(bool, usersFolder);
        const QByteArray why = OrdinaryUser::WhyNot();
        if (!why.isEmpty())
            QSKIP(why.constData());
        const QString root = NewSharedFolder(0700);
        QVERIFY2(!root.isEmpty(), std::strerror(errno));
        const uid_t owner = usersFolder ? OrdinaryUser::kUid : 0;
        const gid_t group = usersFolder ? OrdinaryUser::kGid : 0;
        QVERIFY2(OrdinaryUser::Own(root, owner, group), std::strerror(errno));
        const QString folder = root + QStringLiteral("/porter");
        QVERIFY(MakeFolders(QFile::encodeName(folder + QStringLiteral("/maps")).toStdString()));
        for (const char *store : {"device list", "user list", "layout"}) {
            TiXmlDocument doc;
            doc.LinkEndChild(new TiXmlElement(store));
            QVERIFY(SaveXmlDocumentAtomic(doc, QFile::encodeName(folder + QLatin1Char('/') + FileOf(store)).toStdString()));
        }
        QVERIFY(SaveSettings(SettingsBlock(), QString(), folder));
        {
            TiXmlDocument map;
            map.LinkEndChild(new TiXmlElement("map"));
            QVERIFY(SaveXmlDocumentAtomic(map, QFile::encodeName(folder + QStringLiteral("/maps/map.xml")).toStdString()));
        }
        CSqlConnections log(QStringLiteral("newFilesAreTheUsers"));
        log.SetConnectionStatements({QStringLiteral("PRAGMA journal_mode=WAL")});
        QVERIFY(log.Open(folder, QStringLiteral("ProcessInfo.db")));
        {
            QSqlQuery query(log.Connection());
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE t(v)")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES(1)")));
        }
        const QStringList made{"porter", "porter/maps", "porter/maps/map.xml", "porter/data.xml", "porter/userlist.xml",
                               "porter/preview.xml", "porter/Config.ini", "porter/ProcessInfo.db",
                               "porter/ProcessInfo.db-wal", "porter/ProcessInfo.db-shm"};
        QStringList states;
        QStringList expected;
        for (const QString &name : made) {
            const QString path = root + QLatin1Char('/') + name;
            states << name + QLatin1Char(' ') + Shown(StateOf(path));
            const bool isFolder = QFileInfo(path).isDir();
            expected << name + QLatin1Char(' ') + Shown({owner, group, mode_t(isFolder ? 0700 : 0600)});
        }
        log.Close();
        QCOMPARE(states, expected);
        if (!usersFolder)
            return;

        bool ran = false;
        const QByteArray found = OrdinaryUser::Run(
            [&]() {
                QStringList lines;
                for (const QString &name : made.mid(2, 6))
                    lines << name + (Read(root + QLatin1Char('/') + name).isEmpty() ? " unread" : " read");
                CSqlConnections again(QStringLiteral("newFilesAreTheUsers-again"));
                QSqlQuery query(again.Open(folder, QStringLiteral("ProcessInfo.db")) ? again.Connection()
                                                                                      : QSqlDatabase());
                lines << (query.exec(QStringLiteral("INSERT INTO t VALUES(2)")) ? "log written" : "log refused");
                query.finish();
                again.Close();
                return lines.join(QLatin1Char('\n')).toUtf8();
            },
            &ran);
        QVERIFY2(ran, found.constData());
        QCOMPARE(QString::fromUtf8(found).split(QLatin1Char('\n')),
                 (QStringList{"porter/maps/map.xml read", "porter/data.xml read", "porter/userlist.xml read", "porter/preview.xml read",
                              "porter/Config.ini read", "porter/ProcessInfo.db read", "log written"}));
    }

    // Root saving a user's files (user 1234's User folder, which nobody may write too) through a link of each
    // store's name: one placed by another user (nobody) is never followed, nor is the folder owner's own link to a
    // file that is not his, or to a name that is not there yet in a folder not his; root's own link and the
    // owner's link to his own file are. A link not followed is left as it is, its target untouched, and told as a
    // file that may not be written, once.
    void linkOfAnotherUserIsNotFollowed_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<uint>("targetOwner");
        QTest::addColumn<bool>("targetThere");
        QTest::addColumn<bool>("followed");
        const uint nobody = OrdinaryUser::kUid;
        for (const char *store : {"device list", "settings", "user list", "layout"}) {
            const QByteArray name(store);
            QTest::newRow(name + ", nobody's link to root's file") << store << nobody << 0u << true << false;
            QTest::newRow(name + ", the owner's link to root's file") << store << 1234u << 0u << true << false;
            // A store that makes its file when there is none (the others read nothing there and save nothing).
            if (name == "settings") {
                QTest::newRow(name + ", nobody's link to a new name in root's folder")
                    << store << nobody << 0u << false << false;
                QTest::newRow(name + ", the owner's link to a new name in root's folder")
                    << store << 1234u << 0u << false << false;
            }
            QTest::newRow(name + ", the owner's link to his own file") << store << 1234u << 1234u << true << true;
            QTest::newRow(name + ", root's link to root's file") << store << 0u << 0u << true << true;
        }
    }

    void linkOfAnotherUserIsNotFollowed()
    {
        QFETCH(QString, store);
        QFETCH(uint, linkOwner);
        QFETCH(uint, targetOwner);
        QFETCH(bool, targetThere);
        QFETCH(bool, followed);
        const QByteArray why = OrdinaryUser::WhyNot();
        if (!why.isEmpty())
            QSKIP(why.constData());
        const QString folder = NewSharedFolder(0777);
        const QString elsewhere = NewSharedFolder(0700, QStringLiteral("Elsewhere"));
        QVERIFY2(!folder.isEmpty() && !elsewhere.isEmpty(), std::strerror(errno));
        QVERIFY2(OrdinaryUser::Own(folder, 1234, 1234), std::strerror(errno));
        QVERIFY2(OrdinaryUser::Own(elsewhere, targetOwner, targetOwner), std::strerror(errno));
        const QString target = elsewhere + QLatin1Char('/') + FileOf(store);
        const QByteArray text = TextOf(store);
        if (targetThere) {
            QVERIFY(Write(target, text));
            QVERIFY2(OrdinaryUser::Own(target, targetOwner, targetOwner), std::strerror(errno));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        }
        const QString path = folder + QLatin1Char('/') + FileOf(store);
        QVERIFY(QFile::link(target, path));
        QVERIFY2(OrdinaryUser::Own(path, linkOwner, linkOwner), std::strerror(errno));

        const QStringList lines = ChangeTwice(store, path);
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        if (followed) {
            QVERIFY(Read(target) != text);
            QCOMPARE(StateOf(target).owner, uid_t(targetOwner));
            QCOMPARE(lines, Expected(store, path, false));
        } else {
            QCOMPARE(QFileInfo::exists(target), targetThere);
            QCOMPARE(Read(target), targetThere ? text : QByteArray());
            QCOMPARE(lines, Expected(store, path, true));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{FileOf(store)});
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 targetThere || followed ? QStringList{FileOf(store)} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TstStoredRights)
#include "tst_storedrights.moc"
