#ifndef DEVICEFIXTURE_H
#define DEVICEFIXTURE_H

#include "../users/userfixture.h"
#include "devicerelays.h"
#include "tipsdlg.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <functional>

// The administrator's run folder for the device pages, with this data.xml:
//   Root(0) { Hall(2) { Deep(3), Annex(5) }, South(4) }
//   10 "Deep cam" in Deep, 11 unnamed in South, 12 "South B" (type 6) in
//   South, 13 "Root cam" (type 0) in Root, 14 "Lost cam" in the missing
//   group 9, 15 "Hall cam" (factory 3) in Hall, 16 "Annex cam" in Annex.
// Adapters of factory codes 1 to 7 and 9 are "loaded" (code 0 and 8 not),
// each with the info text "Model<code>".
class CDeviceFixture : public CUserFixture
{
public:
    static QByteArray Device(int id, const char *name, int group, int type = 1, int factory = 0)
    {
        return QByteArray("    <Device ID=\"") + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"00:11:22:33:44:" + QByteArray::number(id)
               + "\" DevName=\"" + name + "\" Adress=\"127.0.0." + QByteArray::number(id) + "\" Port=\"80"
               + QByteArray::number(id) + "\" UserName=\"u\" PassWord=\"p\" TotalChannel=\"1\" DigitChannel=\"0\" "
               + "AlarmChannel=\"0\" DevFac=\"" + QByteArray::number(factory) + "\" DevType=\"" + QByteArray::number(type)
               + "\" OrgID=\"" + QByteArray::number(group) + "\" />\n";
    }
    static QByteArray Data()
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n")
               + Device(10, "Deep cam", 3) + Device(11, "", 4) + Device(12, "South B", 4, 6)
               + Device(13, "Root cam", 0, 0) + Device(14, "Lost cam", 9) + Device(15, "Hall cam", 2, 1, 3)
               + Device(16, "Annex cam", 5)
               + "</DeviceInfo>\n<OrgInfo>\n"
                 "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                 "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Hall\">\n"
                 "            <Org ID=\"3\" OrgID=\"2\" OrgName=\"Deep\" />\n"
                 "            <Org ID=\"5\" OrgID=\"2\" OrgName=\"Annex\" />\n"
                 "        </Org>\n"
                 "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"South\" />\n"
                 "    </Org>\n"
                 "</OrgInfo>\n";
    }
    // The folders, the administrator logged in, the adapters and an empty inbox.
    bool ResetDevices(const QByteArray &data = Data())
    {
        if (!Reset() || !Write("User/admin/data.xml", data))
            return false;
        LogIn(QStringLiteral("admin"));
        CDataManager *dm = CDataManager::GetInstance();
        for (int code : {1, 2, 3, 4, 5, 6, 7, 9}) {
            NetSdkInfo info;
            std::memset(&info, 0, sizeof info);
            info.byLoaded = 1;
            info.nFactory = code;
            std::snprintf(info.szInfo, sizeof info.szInfo, "Model%d", code);
            dm->AddNetSdkInfo(code, info);
        }
        DrainInbox();
        return true;
    }
    static QList<MdlMessage> DrainInbox()
    {
        QList<MdlMessage> records;
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
            records << m;
        return records;
    }
    // The operation-log texts in the inbox (taking every record out).
    static QStringList LogTexts()
    {
        QStringList texts;
        for (const MdlMessage &m : DrainInbox())
            if (m.code == 5 && m.kind == 2 && m.param[1] == 10)
                texts << QString::fromUtf8(MdlText(m.text1));
        return texts;
    }
};

// The main window's operations as the data manager alone does them, with
// every call recorded ("add <id>", "update <id>", "delete <id>", "group+ <name>",
// "group- <id>", "tip <text>"). A result set in refuse makes add and update
// fail without touching the store.
class CRelayDouble
{
public:
    QStringList calls;
    bool refuse = false;

    CDeviceRelays Relays()
    {
        CDeviceRelays r;
        r.addDevice = [this](const DEVICE_INFO &d) {
            lastRecord = d;
            calls << QStringLiteral("add");
            if (refuse)
                return -1;
            return CDataManager::GetInstance()->AddDevice(d) > 0 ? 0 : -1;
        };
        r.updateDevice = [this](const DEVICE_INFO &d) {
            lastRecord = d;
            calls << QStringLiteral("update %1").arg(d.ID);
            if (refuse)
                return -1;
            return CDataManager::GetInstance()->ModifyDevice(int(d.ID), &d);
        };
        r.deleteDevice = [this](const DEVICE_INFO &d) {
            calls << QStringLiteral("delete %1").arg(d.ID);
            CDataManager::GetInstance()->DeleteDevice(int(d.ID));
        };
        r.addGroup = [this](GroupEntry *g) {
            calls << QStringLiteral("group+ %1").arg(QString::fromUtf8(g->Name));
            CDataManager *dm = CDataManager::GetInstance();
            if (dm->GroupNameExists(g->Name))
                return -1;
            return dm->AddGroup(g) > 0 ? 0 : -1;
        };
        r.deleteGroup = [this](const GroupEntry &g) {
            calls << QStringLiteral("group- %1").arg(g.ID);
            CDataManager::GetInstance()->DeleteGroup(g.ID, true);
            CDataManager::GetInstance()->SaveDeviceData();
            return 0;
        };
        r.showTipMessage = [this](const QString &text, bool show) {
            if (show)
                calls << QStringLiteral("tip ") + text;
        };
        return r;
    }
    DEVICE_INFO lastRecord{};
};

// Drives the modal windows while a page runs them: message boxes get the
// queued answers (OK when none is queued) and are recorded as "title|text";
// any other dialog is handed once to onDialog. Message boxes must not close
// themselves (ORV3_TIPS_AUTOCLOSE is cleared while it lives).
class CModalDriver : public QObject
{
public:
    std::function<void(QDialog *)> onDialog;
    QStringList tips;

    CModalDriver()
    {
        m_hadAutoClose = qEnvironmentVariableIsSet("ORV3_TIPS_AUTOCLOSE");
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }
    ~CModalDriver() override
    {
        if (m_hadAutoClose)
            qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    }
    void QueueCancel() { m_answers << QStringLiteral("m_CancelBtn"); }
    static QString TitleOf(QWidget *dialog)
    {
        QFrame *bar = dialog->findChild<QFrame *>(QStringLiteral("titlebar"));
        for (QLabel *label : bar ? bar->findChildren<QLabel *>() : QList<QLabel *>())
            if (!label->text().isEmpty())
                return label->text();
        return QString();
    }

private:
    void Poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            QDialog *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || m_seen.contains(dialog))
                continue;
            m_seen << dialog;
            if (TipsDlg *tip = qobject_cast<TipsDlg *>(dialog)) {
                tips << TitleOf(tip) + QLatin1Char('|') + tip->findChild<QLabel *>(QStringLiteral("m_Tips"))->text().remove(QChar(0x200B));
                const QString button = m_answers.isEmpty() ? QStringLiteral("m_OKBtn") : m_answers.takeFirst();
                QTimer::singleShot(0, tip, [tip, button] { tip->findChild<QToolButton *>(button)->click(); });
            } else if (onDialog) {
                QPointer<QDialog> guarded(dialog);
                QTimer::singleShot(0, dialog, [this, guarded] {
                    if (guarded)
                        onDialog(guarded);
                });
            }
        }
        // Forget closed windows, so that a new one at a reused address counts.
        for (int i = m_seen.size() - 1; i >= 0; --i)
            if (!m_seen.at(i) || !m_seen.at(i)->isVisible())
                m_seen.removeAt(i);
    }
    QTimer m_timer;
    QStringList m_answers;
    QList<QPointer<QDialog>> m_seen;
    bool m_hadAutoClose = false;
};

#endif
