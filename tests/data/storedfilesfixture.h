// The stores of a user's folder and both Config.ini files in a temporary run folder, with the helpers their
// tests share: the paths, reads and writes, the copies kept beside a file and a change saved as its page saves it.
#pragma once

#include "filesizelimit.h"
#include "core/inifile.h"
#include "core/inifilecheck.h"
#include "core/inisettings.h"
#include "core/textcrypt.h"
#include "data/configfile.h"
#include "data/datamanager.h"
#include "data/settings.h"
#include "data/storedfile.h"
#include "data/xmlfilesave.h"
#include "storefixture.h"
#include "tours/xmlmonitorscheme.h"
#include "../widetext.h"

#include <tinyxml.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTextCodec>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <functional>

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";



static const char kUserInfo[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" "
    "UserType=\"1\" UserPower=\"0\" />\n";

enum Store { DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig, GlobalConfig };
Q_DECLARE_METATYPE(Store)
using IniView = QMap<QString, QString>;

class StoredFilesFixture
{
protected:
    // The user's stores as a fresh login finds them, and a data manager on the folder.
    void SetUp();
    void TearDown();
    QString admin() const { return m_root.filePath("User/admin"); }
    QString pathOf(Store store) const;
    static void write(const QString &path, const QByteArray &text);
    static QByteArray read(const QString &path);
    // The "<name>.bad-*" files beside the path.
    static QStringList setAside(const QString &path);
    // Every copy kept beside the path ("<name>.<kind>-<time>").
    static QStringList keptCopies(const QString &path);
    static bool wellFormedXml(const QByteArray &text);
    // Makes the path a symbolic link to the target through a chain of links (the first at the path, the others
    // beside the target), each naming the next relative to its own folder or by its absolute name. What each
    // link of the chain holds, in order; empty when one could not be made.
    static QStringList linkTo(const QString &path, const QString &target, int links, bool relative);
    // What the chain from the path holds now (as linkTo gives it); shorter where a link is no longer one.
    static QStringList linksFrom(const QString &path, int links);
    // Puts the content in a file of a folder of its own, makes the store's path a chain of links to it (linkTo),
    // logs in and saves a change twice (changeAndSave). After each save: the chain is as it was, the file it
    // leads to is a regular file and passes the check (given its path), a copy was kept once (when kept) beside
    // the link and holds the content, and nothing else is left beside either.
    void saveThroughLinks(Store store, const QByteArray &content, int links, bool relative, bool kept,
                          const std::function<void(const QString &target)> &check);
    // What the program reads of the file: its keys and values, from a copy
    // under a name QSettings has never seen (so that nothing comes from its
    // cache).
    QMap<QString, QString> iniView(const QString &path);
    void logIn();
    // Changes something of the store and saves it the way its page does.
    int changeAndSave(Store store);

    QTemporaryDir m_root;
    CDataManager *m_dm = nullptr;
    QList<QPair<QString, QString>> m_told;
};
