#ifndef STOREPLANFIXTURE_H
#define STOREPLANFIXTURE_H

#include "../widgets/widgetfixture.h"

#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "widgets/tipsdlg.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

// Devices: 10 "DVR" (a recorder, 4 channels), 11 "Cam" (an IP camera),
// 12 without a name at 127.0.0.12 (type 3).
static const char kPlanDevices[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"DVR\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "    <Device ID=\"11\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.11\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"2\" OrgID=\"0\" />\n"
    "    <Device ID=\"12\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.12\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"3\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
    "</OrgInfo>\n";

// Translations that show which key a text came from.
static const char kPlanStrings[] =
    "Prompt=PROMPT\n"
    "Tip.This channel has been added!=ADDED\n"
    "Tip.Restart the backup progress to use the configure?=RESTART\n"
    "Tip.Edit backup configure!=Backup plan changed\n"
    "System.Prompt=PROMPT\n"
    "Tip.A stored file could not be read and was kept as:=KEPT\n"
    "Tip.The backup plan could not be saved!=NOTSAVED\n"
    "Config.tip.The begin time should smaller than the end time=ORDER\n";

// Colours of the fixture's pictures, distinct from everything else drawn.
static const QRgb kBackColour = 0xff204080;
static const QRgb kBarColour = 0xff30c050;

// Runs one step per modal window as each comes up (the step gets the
// window), and answers any window no step was left for with Cancel, so
// that a test never hangs on a box it did not expect. Steps must not
// block: they press buttons through queued calls.
class CModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;
    CModalScript()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }
    void Add(Step step) { m_steps.push_back(std::move(step)); }
    bool Done() const { return m_steps.empty(); }
    QStringList tips;   // every message box: its non-empty labels joined by "|"
    int unexpected = 0; // windows that came up with no step left

    // Steps for message boxes: keep the texts, then press OK or Cancel.
    Step Answer(bool ok)
    {
        return AnswerBy([ok](const QString &) { return ok; });
    }
    // For boxes whose turn is not fixed (a notice told from the event loop comes up before a question or over it):
    // OK or Cancel as the box's texts say.
    Step AnswerBy(std::function<bool(const QString &texts)> ok)
    {
        return [this, ok](QWidget *w) {
            auto *tip = qobject_cast<TipsDlg *>(w);
            QVERIFY(tip);
            QStringList parts;
            // The box may break a long file name with zero-width spaces.
            for (const QLabel *label : tip->findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    parts << label->text().remove(QChar(0x200B));
            }
            tips << parts.join(QLatin1Char('|'));
            Press(tip, ok(tips.last()) ? "m_OKBtn" : "m_CancelBtn");
        };
    }
    static void Press(QWidget *w, const char *name)
    {
        QAbstractButton *b = w->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY2(b, name);
        QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    }

private:
    void Poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == m_last)
            return;
        m_last = w;
        if (m_steps.empty()) {
            ++unexpected;
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(w);
    }
    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<Step> m_steps;
};

// A run folder with the skin's two timetable pictures, the language
// strings and the devices of kPlanDevices loaded.
class CPlanFixture
{
public:
    void Setup(int leftRight = 0)
    {
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
        m_run = std::make_unique<CWidgetFixture>();
        m_run->Write(QStringLiteral("Resources/icons/IconSetting.Conf"),
                     "[MainWnd]\nstoreplanback=back.png\ncolor_Line=bar.png\ncamera_gray=row.png\nclose_gray=row.png\n");
        m_run->Picture(QStringLiteral("Resources/icons/back.png"), QColor::fromRgba(kBackColour), 650);
        m_run->Picture(QStringLiteral("Resources/icons/bar.png"), QColor::fromRgba(kBarColour), 8);
        m_run->Picture(QStringLiteral("Resources/icons/row.png"), Qt::gray, 16);
        m_run->Write(QStringLiteral("Resources/OEMStyle.conf"),
                     QByteArray("[MAININTERFACR_SEG]\nleftright=") + QByteArray::number(leftRight) + "\n");
        m_run->Activate(kPlanStrings);
        folder = m_run->Path(QStringLiteral("User/admin"));
        m_run->Write(QStringLiteral("User/admin/data.xml"), kPlanDevices);
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_userName = QStringLiteral("admin");
        dm->m_userFolder = folder;
        dm->LoadGroups();
        dm->LoadDevices();
        CMyDeviceListModel::GetInstance();
        Inbox();
    }
    void Teardown()
    {
        CMyDeviceListModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
        m_run.reset();
    }
    // Writes the two plan files (null: none) and loads them as login does.
    void Plan(const char *backup, const char *period)
    {
        if (backup)
            m_run->Write(QStringLiteral("User/admin/backup.xml"), backup);
        if (period)
            m_run->Write(QStringLiteral("User/admin/backupPeriod.xml"), period);
        CDataManager *dm = CDataManager::GetInstance();
        dm->GetBackupManager()->Load(QFile::encodeName(BackupPath()).constData());
        dm->GetBackupPeriodManager()->Load(QFile::encodeName(PeriodPath()).constData());
    }
    QString BackupPath() const { return folder + QStringLiteral("/backup.xml"); }
    QString PeriodPath() const { return folder + QStringLiteral("/backupPeriod.xml"); }
    static QByteArray Bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every record posted to the inbox, oldest first.
    static QList<MdlMessage> Inbox()
    {
        QList<MdlMessage> out;
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
            out << m;
        return out;
    }

    QString folder;

private:
    std::unique_ptr<CWidgetFixture> m_run;
};

#endif
