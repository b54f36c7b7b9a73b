// A program tree of its own for main-window tests: bin/, Resources/ (a copy
// of the run folder's skin, patched per test) and User/<name>/data.xml with
// the given devices, and the data store logged in as that user.
#ifndef MAINWINDOWFIXTURE_H
#define MAINWINDOWFIXTURE_H

#include "capturestderr.h"
#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/recordindexdb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

struct FixtureDevice
{
    int id;
    QString name;
    QString address;
    int port;
    int factory = 0; // DevFac: the adapter's factory code
};

class CMainWindowTree
{
public:
    explicit CMainWindowTree(bool withUserFolder = true)
    {
        const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
        QDir().mkpath(Bin());
        CopyFolder(run + QStringLiteral("/Resources"), Root() + QStringLiteral("/Resources"));
        if (withUserFolder)
            QDir().mkpath(Root() + QStringLiteral("/User"));
    }

    QString Root() const { return m_dir.path(); }
    QString Bin() const { return m_dir.filePath(QStringLiteral("bin")); }

    // Replaces key=value lines of a skin file (or adds them under the section).
    void SetSkin(const QString &section, const QString &key, const QString &value,
                 const QString &file = QStringLiteral("OEMStyle.conf"))
    {
        const QString path = Root() + QStringLiteral("/Resources/") + file;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        f.close();
        QString current;
        int sectionAt = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString t = lines[i].trimmed();
            if (t.startsWith(QLatin1Char('['))) {
                current = t.mid(1, t.size() - 2);
                if (current == section)
                    sectionAt = i;
            } else if (current == section && t.startsWith(key + QLatin1Char('='))) {
                lines[i] = key + QLatin1Char('=') + value;
                return Write(path, lines);
            }
        }
        if (sectionAt < 0) {
            lines << QLatin1Char('[') + section + QLatin1Char(']');
            sectionAt = lines.size() - 1;
        }
        lines.insert(sectionAt + 1, key + QLatin1Char('=') + value);
        Write(path, lines);
    }

    void SetUserConfig(const QString &text)
    {
        QFile f(Root() + QStringLiteral("/User/Config.ini"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    }

    void SetLogo(QSize size)
    {
        QImage logo(size, QImage::Format_ARGB32);
        logo.fill(Qt::darkBlue);
        logo.save(Root() + QStringLiteral("/Resources/NVRLogoText.png"), "PNG");
    }

    // Logs the data store in as user (rights word for a non-administrator)
    // with these devices; the context reads this tree's skin.
    void Login(const QString &user, int rights, const QList<FixtureDevice> &devices = {})
    {
        const QString folder = Root() + QStringLiteral("/User/") + user;
        QDir().mkpath(folder);
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"50\" />\n<DeviceInfo>\n");
        for (const FixtureDevice &d : devices)
            xml += QStringLiteral("    <Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"%2\" Adress=\"%3\" Port=\"%4\" "
                                  "UserName=\"admin\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" "
                                  "AlarmChannel=\"0\" DevFac=\"%5\" DevType=\"1\" OrgID=\"1\" />\n")
                       .arg(d.id).arg(d.name, d.address).arg(d.port).arg(d.factory);
        xml += QStringLiteral("</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                              "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n");
        QFile f(folder + QStringLiteral("/data.xml"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(xml.toUtf8());
        f.close();
        CAppContext::SetProgramFolder(Bin());
        CRecordIndexDB::SetProgramFolder(Bin());
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_userName = user;
        dm->m_userFolder = folder;
        dm->GetCurrentUserInfo()->UserPower = rights;
        dm->LoadGroups();
        dm->LoadDevices();
    }

private:
    static void Write(const QString &path, const QStringList &lines)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    }

    static void CopyFolder(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        const QDir src(from);
        for (const QFileInfo &fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                CopyFolder(fi.filePath(), to + QLatin1Char('/') + fi.fileName());
            else
                CopyFile(fi, to + QLatin1Char('/') + fi.fileName());
        }
    }

    // A plain copy: QFile::copy syncs every file to the disk, which takes seconds for the skin's few hundred
    // files on a busy machine, and a tree that lives for one test needs none of that.
    static void CopyFile(const QFileInfo &from, const QString &to)
    {
        QFile in(from.filePath());
        QFile out(to);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(in.readAll());
            out.setPermissions(from.permissions());
        }
    }

    QTemporaryDir m_dir;
};

#endif
