#ifndef LIVEGRIDRIG_H
#define LIVEGRIDRIG_H

// The set-up the tests of other makes' live video share: devsim with their devices, a hub kit that knows them, the
// hub's modules, every decode channel and an offscreen live grid of four panes shown; then each device logged in.
#include "devsimfixture.h"
#include "hubtestkit.h"
#include "realplaymdl.h"
#include "../rundeadline.h"

#include "datamanager.h"
#include "decodemanager.h"
#include "handletable.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

struct LiveRigDevice
{
    int id;
    const char *name; // devsim's name of the device
    int factory;      // the adapter's factory code
};

struct LiveGridRig
{
    std::unique_ptr<CDevsimFixture> sim;
    std::unique_ptr<HubTestKit> kit;
    std::unique_ptr<CLogicMdl> hub;
    UiRecords ui;
    std::unique_ptr<CPaneGrid> grid;

    // Fails the running test (QVERIFY) where a step fails: check QTest::currentTestFailed().
    void Start(const char *config, const QList<LiveRigDevice> &devices)
    {
        sim.reset(new CDevsimFixture);
        QVERIFY2(sim->Start(QString::fromLatin1(config)), qPrintable(sim->Error()));
        kit.reset(new HubTestKit({}, true, true));
        QVERIFY2(kit->Ok(), qPrintable(kit->Error()));
        kit->now = quint32(QDateTime(QDate(2014, 11, 2), QTime(9, 30, 5), Qt::LocalTime).toSecsSinceEpoch());
        QList<TestDevice> known;
        for (const LiveRigDevice &device : devices) {
            TestDevice d{device.id, device.factory, sim->DeviceAddress(device.name).toUtf8()};
            d.port = sim->DevicePort(device.name);
            d.name = QByteArray(device.name);
            known << d;
        }
        kit->LoadDevices(known);
        SetMediaSdkManager(kit->Sdk());
        hub.reset(new CLogicMdl);
        hub->SetUiCallback(&UiRecords::Callback, &ui);
        NewPlayer::GetInstance();
        QVERIFY(CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels));
        grid.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 64));
        grid->resize(640, 480);
        grid->SetShowWndNo(4);
        grid->show();
    }

    void LogIn(const QList<LiveRigDevice> &devices)
    {
        for (const LiveRigDevice &device : devices) {
            MdlMessage login = Notify(203, device.id);
            hub->PostRequest(&login);
        }
        for (const LiveRigDevice &device : devices)
            WAIT_VERIFY2(CDataManager::GetInstance()->GetLoginState(device.id) == 2, device.name);
    }

    // Opens the channel in the pane as the live page (and its reconnect timer) does.
    void Open(int deviceId, int channel, int pane)
    {
        MdlMessage open = Notify(160, deviceId);
        open.param[0] = channel;
        open.param[1] = 1;
        open.param[2] = 1;
        open.param[4] = qint32(PointerToToken(grid->GetHWND(pane)));
        open.param[8] = pane;
        hub->PostRequest(&open);
    }

    // Asks the hub to close every live session of each device (request 154), as the live page does on leaving.
    void CloseSessions(const QList<LiveRigDevice> &devices)
    {
        for (const LiveRigDevice &device : devices) {
            MdlMessage closeAll = Request(154, device.id, 900 + quint32(device.id));
            if (hub)
                hub->PostRequest(&closeAll);
        }
    }

    // Destroys the hub as the program's close does; how long that took. The run ends (qFatal) past fatalMs.
    qint64 CloseHub(int fatalMs)
    {
        QElapsedTimer close;
        close.start();
        {
            RunDeadline deadline(fatalMs, "the hub's close");
            hub.reset();
        }
        return close.elapsed();
    }

    // Another hub, from nothing logged in, that logs every device in.
    void RestartHub(const QList<LiveRigDevice> &devices)
    {
        for (const LiveRigDevice &device : devices) {
            CDataManager::GetInstance()->SetLoginHandle(device.id, 0);
            CDataManager::GetInstance()->SetLoginState(device.id, 0);
        }
        hub.reset(new CLogicMdl);
        hub->SetUiCallback(&UiRecords::Callback, &ui);
        LogIn(devices);
    }

    // Ends what Start made, the hub first and devsim last.
    void Stop()
    {
        hub.reset();
        grid.reset();
        CDecodeManager::ReleaseInstance();
        SetMediaSdkManager(nullptr);
        kit.reset();
        sim.reset();
    }
};

#endif
