/*
 * Gives the linkage tests a private world on disk and hands-free message boxes. The fixture writes
 * a device file into a temporary folder, points the program's singletons at it and loads groups
 * and devices; its destructor releases those singletons again before the folder goes. The answerer
 * polls for open message boxes, records their texts and clicks them away, so it must be alive
 * before a test does anything that may open one. Tests then compare the collected texts with the
 * expected keys.
 */
#ifndef ALARMLINKFIXTURE_H
#define ALARMLINKFIXTURE_H

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "widgets/tipsdlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

// Devices of the alarm-linkage tests, loaded into the data manager from a
// data.xml of a temporary user folder, with no language file (texts are
// their keys):
//   1 "Gate"  recorder (type 1), 16 channels, 4 alarm inputs
//   2 "CamA"  IP camera (type 2), 1 channel
//   3 ""      IP camera at 127.0.0.3 (type 2), 1 channel
//   4 "Dec"   decoder, 4 outputs;  5 "Dec2" decoder, 2 outputs
//   9 "Nine", 10 "Ten": recorders of one channel
class CAlarmLinkFixture
{
public:
    CAlarmLinkFixture()
    {
        QDir().mkpath(Bin());
        QDir().mkpath(UserFolder());
        Write(UserFolder() + QStringLiteral("/data.xml"), Data());
        // The program folder is set between releasing the old context and asking for the next one,
        // so the context used by the test is obtained with the temporary folder already in place.
        CAppContext::ReleaseInstance();
        CAppContext::SetProgramFolder(Bin());
        CAppContext::GetInstance();
        CInitLanguage::ReleaseInstance();
        m_dm = CDataManager::GetInstance();
        // The loads below depend on the user folder, and data.xml has been written there above, so
        // these two assignments must stay between the writing and the loading.
        m_dm->m_userName = QStringLiteral("admin");
        m_dm->m_userFolder = UserFolder();
        m_dm->LoadGroups();
        m_dm->LoadDevices();
    }

    // The body runs before the members are destroyed, so the temporary folder is removed only
    // after the device model, the data manager and the context are gone.
    ~CAlarmLinkFixture()
    {
        CMyDeviceListModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
        CAppContext::ReleaseInstance();
    }

    CDataManager *dm() const { return m_dm; }
    QString Bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString UserFolder() const { return m_dir.filePath(QStringLiteral("User/admin")); }
    QString AlarmLinkFile() const { return UserFolder() + QStringLiteral("/alarmlink.xml"); }

    static bool Write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // A short write counts as a failure too, because the number of bytes written is compared
        // with the size asked for.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, the same result as for a file without
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The data store's rules as alarmlink.xml would hold them.
    QByteArray StoreText() const
    {
        // The store is saved to a separate file beside the user folder, so looking at it never
        // touches the alarmlink.xml that a test may be checking. The lock is held only around the
        // save; a result other than 0 gives an empty text.
        const QString path = m_dir.filePath(QStringLiteral("store.xml"));
        m_dm->LockAlarmLink();
        const int saved = m_dm->GetAlarmLinkStore()->Save(QFile::encodeName(path).constData());
        m_dm->UnlockAlarmLink();
        return saved == 0 ? Read(path) : QByteArray();
    }

private:
    static QByteArray Device(int id, const char *name, const char *address, int channels, int inputs, int type)
    {
        return QStringLiteral("    <Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"%2\" Adress=\"%3\" Port=\"8000\" "
                              "UserName=\"u\" PassWord=\"\" TotalChannel=\"%4\" DigitChannel=\"0\" "
                              "AlarmChannel=\"%5\" DevFac=\"0\" DevType=\"%6\" OrgID=\"0\" />\n")
            .arg(id).arg(QLatin1String(name), QLatin1String(address)).arg(channels).arg(inputs).arg(type)
            .toUtf8();
    }
    static QByteArray Data()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
            + Device(1, "Gate", "127.0.0.1", 16, 4, 1) + Device(2, "CamA", "127.0.0.2", 1, 0, 2)
            + Device(3, "", "127.0.0.3", 1, 0, 2) + Device(4, "Dec", "127.0.0.4", 4, 0, 5)
            + Device(5, "Dec2", "127.0.0.5", 2, 0, 5) + Device(9, "Nine", "127.0.0.9", 1, 0, 1)
            + Device(10, "Ten", "127.0.0.10", 1, 0, 1)
            + "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n";
    }

    QTemporaryDir m_dir;
    CDataManager *m_dm = nullptr;
};

// Answers every message box that opens while it lives, by pressing OK (or
// Cancel when told), and keeps their texts.
class CTipAnswerer
{
public:
    CTipAnswerer()
    {
        m_timer.setInterval(5);
        // The timer is a member, so the connection that uses this object ends together with it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // Holds for every box answered from now on, until it is called again.
    void SetCancel(bool cancel) { m_cancel = cancel; }
    QStringList texts;
    // Empties the list as it hands it over, so the next check sees only the boxes opened since
    // this one.
    QStringList TakeTexts()
    {
        QStringList out = texts;
        texts.clear();
        return out;
    }

private:
    void Poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *tip = qobject_cast<TipsDlg *>(w);
            if (!tip || !tip->isVisible())
                continue;
            // The text is read before the click that answers the box. Zero-width spaces (U+200B)
            // are taken out so that the text compares equal to the plain key.
            texts << tip->findChild<QLabel *>(QStringLiteral("m_Tips"))->text().remove(QChar(0x200B));
            tip->findChild<QToolButton *>(m_cancel ? QStringLiteral("m_CancelBtn") : QStringLiteral("m_OKBtn"))
                ->click();
        }
    }

    QTimer m_timer;
    bool m_cancel = false;
};

#endif
