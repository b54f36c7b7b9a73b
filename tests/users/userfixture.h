#ifndef USERFIXTURE_H
#define USERFIXTURE_H

#include "../widgets/widgetfixture.h"
#include "datamanager.h"
#include "textcrypt.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

// The users' run folder: bin/ beside User/ with "admin" (password "s3cret")
// and "bob" (password "bobpw"), and no Config.ini. Message boxes close
// themselves and write their text to the debug output.
class CUserFixture : public CWidgetFixture
{
public:
    static QByteArray Enciphered(const QByteArray &plain)
    {
        char hex[256] = {};
        EncryptText(plain.constData(), hex, sizeof(hex));
        return hex;
    }
    static QByteArray UserInfo(const char *name, int type, const QByteArray &password)
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"") + name
               + "\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"" + Enciphered(password) + "\" UserID=\"1\" UserType=\""
               + QByteArray::number(type) + "\" UserPower=\"255\" />\n";
    }

    // The data manager a login loaded goes with the fixture: its log's threads
    // end while the folder they write in is still there.
    ~CUserFixture()
    {
        if (m_loggedIn)
            CDataManager::ReleaseInstance();
    }

    // Once per test program: the skin and language of this folder.
    void Start()
    {
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
        Activate();
        // The buttons' sheets name their pictures relative to bin/.
        for (const char *state : {"normal", "hover", "press"})
            Picture(QStringLiteral("Resources/buttons/sys_bdbtn_%1.png").arg(QLatin1String(state)), Qt::gray);
        QDir::setCurrent(Bin());
    }
    // Before each test: the two users and no Config.ini. The data manager of
    // the login before goes first: its save and log threads would otherwise
    // write into the files made here.
    bool Reset() const
    {
        if (m_loggedIn) {
            CDataManager::ReleaseInstance();
            m_loggedIn = false;
        }
        QDir(Path("User")).removeRecursively();
        return Write("User/admin/userinfo.xml", UserInfo("admin", 1, "s3cret"))
               && Write("User/admin/data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n")
               && Write("User/bob/userinfo.xml", UserInfo("bob", 0, "bobpw"));
    }
    QByteArray Read(const QString &relative) const
    {
        QFile f(Path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Loads a user as a successful login leaves the data store.
    void LogIn(const QString &name) const
    {
        CDataManager *data = CDataManager::GetInstance();
        data->SetProgramFolder(Bin());
        data->m_userName = name;
        data->m_userFolder = Path("User/" + name);
        data->LoadAll();
        m_loggedIn = true;
    }

private:
    mutable bool m_loggedIn = false;
};

// The texts of the message boxes shown while it lives (they go to stderr
// while ORV3_TIPS_AUTOCLOSE is set).
class CTipCapture
{
public:
    CTipCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(2);
        ::dup2(::fileno(m_file), 2);
    }
    ~CTipCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    QStringList Tips()
    {
        Restore();
        QStringList tips;
        std::rewind(m_file);
        char line[4096];
        while (std::fgets(line, sizeof line, m_file)) {
            const QString text = QString::fromLocal8Bit(line).trimmed();
            if (text.startsWith(QLatin1String("TipsDlg: ")))
                tips << text.mid(9);
        }
        return tips;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

#endif
