// The device tree over a data store of its own: a run folder with the administrator logged in and this data.xml
//   Root(1) { Hall(2) { Deep(3) }, Yard(5), Outer(4) { Inner(6) }, Quiet(8) }
//   20 "Rec16" recorder, 16 channels, in Deep    21 "Cam" camera (type 2) in Hall
//   22 "Fac3" recorder of factory code 3, 4 channels, in Yard    23 "Big64" NVR, 64 channels, in Yard
//   24 unnamed recorder (127.0.0.24), 2 channels, in Inner    25 "Lost" in the missing group 99
// What the tree and the device controllers post, the relays and the questions are journalled; questions are
// answered by `answer`.
#ifndef TST_DEVICETREE_FIXTURE_H
#define TST_DEVICETREE_FIXTURE_H

#include "../users/userfixture.h"

#include "core/handletable.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/treeiteminfo.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/hubdevice.h"
#include "live/devicetreewidget.h"
#include "mainwindow/mainwidget.h"

#include <QStringList>
#include <QTreeWidget>
#include <QVariant>

#include <cstring>

// Gives device tree tests a known data store and one shared journal of what the code under test
// sends out. StartTree() sets up the run, ResetStore() rebuilds the store and hooks the
// controllers, the tree and the main window up to the journal, and StopStore() takes this down
// again. LogInDevice() and StateNotify() stand in for a device coming online, while the Shape,
// Node and text helpers read the resulting tree. The journal and the answer are function statics,
// so the captureless hooks can reach them and every fixture object in the process shares them.
class CDeviceTreeFixture : public CUserFixture
{
public:
    enum { Rec16 = 20, Cam = 21, Fac3 = 22, Big64 = 23, Unnamed = 24, Lost = 25 };

    // The name goes into the XML unescaped, so it must hold no quote, ampersand or angle bracket.
    // The id is also the last part of the address: 20 gives 127.0.0.20.
    static QByteArray Device(int id, const char *name, int group, int type, int factory, int channels)
    {
        return QByteArray("    <Device ID=\"") + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"" + name
               + "\" Adress=\"127.0.0." + QByteArray::number(id) + "\" Port=\"8000\" UserName=\"u\" PassWord=\"p\" "
               + "TotalChannel=\"" + QByteArray::number(channels) + "\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\""
               + QByteArray::number(factory) + "\" DevType=\"" + QByteArray::number(type) + "\" OrgID=\""
               + QByteArray::number(group) + "\" />\n";
    }
    static QByteArray Groups()
    {
        // OrgID names the parent group, and Root names itself. Yard (5) stands before Outer (4),
        // so file order and id order differ.
        return "<OrgInfo>\n"
               "    <Org ID=\"1\" OrgID=\"1\" OrgName=\"Root\">\n"
               "        <Org ID=\"2\" OrgID=\"1\" OrgName=\"Hall\">\n"
               "            <Org ID=\"3\" OrgID=\"2\" OrgName=\"Deep\" />\n"
               "        </Org>\n"
               "        <Org ID=\"5\" OrgID=\"1\" OrgName=\"Yard\" />\n"
               "        <Org ID=\"4\" OrgID=\"1\" OrgName=\"Outer\">\n"
               "            <Org ID=\"6\" OrgID=\"4\" OrgName=\"Inner\" />\n"
               "        </Org>\n"
               "        <Org ID=\"8\" OrgID=\"1\" OrgName=\"Quiet\" />\n"
               "    </Org>\n"
               "</OrgInfo>\n";
    }
    static QByteArray Data(bool withDevices = true)
    {
        QByteArray devices;
        // Without devices the DeviceInfo element stays but is empty, and the groups are still
        // written. The arguments after the name are group, type, factory code and channels.
        if (withDevices)
            devices = Device(Rec16, "Rec16", 3, 1, 0, 16) + Device(Cam, "Cam", 2, 2, 0, 1)
                      + Device(Fac3, "Fac3", 5, 1, 3, 4) + Device(Big64, "Big64", 5, 4, 0, 64)
                      + Device(Unnamed, "", 6, 1, 0, 2) + Device(Lost, "Lost", 99, 1, 0, 2);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"30\" />\n<DeviceInfo>\n" + devices
               + "</DeviceInfo>\n" + Groups();
    }

    void StartTree()
    {
        Start();
        Activate("Playback.Channel=Channel\nDev.Alarm output Channel=Output\n");
        // Changes the directory for the whole process, so relative paths resolve against Bin()
        // from here on.
        QDir::setCurrent(Bin());
    }

    // A fresh store with the administrator logged in, and fresh controllers whose records are journalled.
    bool ResetStore(const QByteArray &data = Data())
    {
        // The old instances go before data.xml is replaced, so none of them carries data of the
        // previous store into the new one.
        CDeviceHandle::ReleaseInstance();
        CConfigureHandle::ReleaseInstance();
        CDataManager::ReleaseInstance();
        // On false the instances are already released and this call has installed no poster, hook
        // or probe, so the caller must check the result before going on.
        if (!Reset() || !Write("User/admin/data.xml", data))
            return false;
        LogIn(QStringLiteral("admin"));
        // Cleared after the login and before the posters are set, so entries left by an earlier
        // test or by the login do not show up in the next one.
        Journal().clear();
        CDeviceHandle::GetInstance()->SetPoster([](const MdlMessage &r) { Journal() << Describe(r); });
        CConfigureHandle::GetInstance()->SetPoster([](const MdlMessage &r) { Journal() << Describe(r); });
        CDeviceTreeWidget::Hooks hooks;
        hooks.post = [](const MdlMessage &r) { Journal() << Describe(r); };
        hooks.stopSoundAll = [] { Journal() << QStringLiteral("sound off"); };
        // The answer is read when the question comes, so a test may change Answer() at any time
        // after the reset; the reset puts it back to true.
        hooks.ask = [](const QString &key) {
            Journal() << QStringLiteral("ask ") + key;
            return Answer();
        };
        CDeviceTreeWidget::SetHooks(hooks);
        Answer() = true;
        CMainWidget::SetRelayProbe(&Probe);
        // The context is not released above, so its panes, active pane, talk and plan state would
        // otherwise carry over from the test before.
        CAppContext *ctx = CAppContext::GetInstance();
        for (int i = 0; i < CAppContext::LivePaneCount; ++i)
            ctx->GetLivePane(i)->ResetPane();
        ctx->m_activeLivePane = 0;
        ctx->m_livePaneCount = 4;
        ctx->m_talkDeviceId = 0;
        ctx->m_runState.monitorPlanRunning = 0;
        return true;
    }
    void StopStore()
    {
        // The probe and hooks are set through static calls and would otherwise outlive the test
        // that installed them.
        CMainWidget::SetRelayProbe(nullptr);
        CDeviceTreeWidget::ResetHooks();
        CDeviceHandle::ReleaseInstance();
        CConfigureHandle::ReleaseInstance();
        CDataManager::ReleaseInstance();
    }

    // "<code> <device> p0=<param 0> ..." for the params that matter to the tree's callers.
    static QString Describe(const MdlMessage &r)
    {
        // Code 160 for device 20 with param 0 = 3, param 1 = 1 and param 8 = 2 reads "160 20 ch3
        // s1 pane2".
        QString text = QStringLiteral("%1 %2").arg(r.code).arg(r.param[MDL_PARAM_DEVICE]);
        switch (r.code) {
        case 160: return text + QStringLiteral(" ch%1 s%2 pane%3").arg(r.param[0]).arg(r.param[1]).arg(r.param[8]);
        case 152: return text + QStringLiteral(" ch%1 pane%2").arg(r.param[0]).arg(r.param[1]);
        // Here param 1 is the output and param 0 the switch, so the text turns their order round.
        case 272: return text + QStringLiteral(" out%1 on%2").arg(r.param[1]).arg(r.param[0]);
        case 352: return text + QStringLiteral(" codec%1").arg(r.param[0]);
        case 275: return text + QStringLiteral(" kind%1").arg(r.kind);
        // Other codes show only code and device, so a journal comparison cannot notice a change in
        // their remaining params.
        default: return text;
        }
    }
    static QStringList &Journal()
    {
        static QStringList journal;
        return journal;
    }
    static bool &Answer()
    {
        static bool answer = true;
        return answer;
    }
    static void Probe(const char *relay, const QVariantList &args)
    {
        // Other relays pass without an entry. With no arguments, value(0) is an invalid variant
        // and the entry reads "active 0".
        if (std::strcmp(relay, "SetActiveWnd") == 0)
            Journal() << QStringLiteral("active %1").arg(args.value(0).toInt());
    }

    // The device as if it had logged in (handle, state 2) with its channel names and, when it can, talk.
    static void LogInDevice(int id, bool talk = false, int alarmOutputs = 0)
    {
        CDataManager *dm = CDataManager::GetInstance();
        {
            // The id must be in the current store, as the device is used without a null test. The
            // inner block ends the DeviceRef before the setters below work on the same device.
            DeviceRef device(dm->GetDevice(id));
            device->AlarmOutChannel = alarmOutputs;
        }
        // Derived from the id so that each device has its own handle: 20 gets 120.
        dm->SetLoginHandle(id, 100 + id);
        dm->SetLoginState(id, 2);
        ChannelNameBlock names;
        std::memset(&names, 0, sizeof names);
        // Fills every name slot, whatever the device's channel count. Slots count from 0 and names
        // from 1, so slot 0 of device 20 is "Cam 20-1".
        for (int i = 0; i < KOVO_NAME_CHANNELS; ++i)
            std::snprintf(names.entries[i].szName, sizeof names.entries[i].szName, "Cam %d-%d", id, i + 1);
        dm->SetChannelNames(id, &names);
        // Without talk the stream info is left as it was, so a second call with false does not
        // take talk away again.
        if (talk) {
            TalkFormatList formats;
            std::memset(&formats, 0, sizeof formats);
            formats.nCount = 1;
            dm->SetStreamInfo(id, &formats);
        }
    }
    static MdlMessage StateNotify(int id)
    {
        MdlMessage r;
        // Zeroes the params that are not set below. The record is only built here; the caller has
        // to deliver it.
        std::memset(&r, 0, sizeof r);
        r.code = 1;
        r.kind = MDL_KIND_NOTIFY;
        r.param[MDL_PARAM_DEVICE] = id;
        return r;
    }
    static quint32 TokenOfDevice(int id)
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(id));
        // An id missing from the store gives 0 instead of a null access.
        return device ? device->TreeItem : 0;
    }
    static const TreeItemInfo *Node(const QTreeWidgetItem *item)
    {
        // The item stores the address of its record as a 64-bit integer. The pointer is borrowed,
        // and both a null item and an item without that data give null.
        return item ? reinterpret_cast<const TreeItemInfo *>(intptr_t(item->data(0, TreeItemInfoRole).toLongLong()))
                    : nullptr;
    }
    static int IconState(const QTreeWidgetItem *item)
    {
        // The item must not be null here, unlike in Node() and ChildTexts().
        return item->data(0, CDeviceTreeWidget::IconStateRole).toInt();
    }
    static QStringList ChildTexts(const QTreeWidgetItem *item)
    {
        QStringList texts;
        // A null item gives an empty list, so it looks the same as an item without children.
        for (int i = 0; item && i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
    // "Root(Hall(Deep(Rec16),Cam),...)"
    static QString Shape(const QTreeWidgetItem *item)
    {
        QString text = item->text(0);
        // A leaf is its bare text, without brackets; children follow depth first in tree order, so
        // a comparison also checks their order.
        if (item->childCount()) {
            QStringList children;
            for (int i = 0; i < item->childCount(); ++i)
                children << Shape(item->child(i));
            text += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        return text;
    }
    static QString Shape(const QTreeWidget *tree)
    {
        // Top-level items are parted by semicolons, and an empty tree gives an empty string.
        QStringList tops;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tops << Shape(tree->topLevelItem(i));
        return tops.join(QLatin1Char(';'));
    }
};

#endif
