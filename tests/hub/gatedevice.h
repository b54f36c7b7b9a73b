// Shared set-up of the live and talk module tests: a simulated Rowan DVR "gate" (device 12, two channels) logged
// in through a hub whose modules run their own threads, beside device 13, which never answers (not logged in).
#ifndef GATEDEVICE_H
#define GATEDEVICE_H

#include "devsimfixture.h"
#include "hubtestkit.h"

#include "datamanager.h"
#include "mediasdk.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

struct GateDevice
{
    enum { Gate = 12, Away = 13, Unknown = 99 };

    std::unique_ptr<CDevsimFixture> sim;
    std::unique_ptr<HubTestKit> kit;
    std::unique_ptr<CLogicMdl> hub;
    UiRecords ui;

    // Starts devsim, the run folder's adapters and the hub, and asks for the login; empty on success.
    QString Start(const QByteArray &gateName, quint32 now)
    {
        sim.reset(new CDevsimFixture);
        if (!sim->Start(QStringLiteral("[device gate]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\n"
                                       "fps = 25\n")))
            return sim->Error();
        kit.reset(new HubTestKit({}, true, true));
        if (!kit->Ok())
            return kit->Error();
        kit->now = now;
        TestDevice gate{Gate, 0, sim->DeviceAddress("gate").toUtf8()};
        gate.port = sim->DevicePort("gate");
        gate.name = gateName;
        TestDevice away{Away, 0, "127.0.0.1"};
        away.port = 1;
        kit->LoadDevices({gate, away});
        SetMediaSdkManager(kit->Sdk());
        hub.reset(new CLogicMdl);
        hub->SetUiCallback(&UiRecords::Callback, &ui);
        MdlMessage login = Notify(203, Gate);
        hub->PostRequest(&login);
        return QString();
    }

    bool WaitLoggedIn(int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (CDataManager::GetInstance()->GetLoginState(Gate) != 2 && t.elapsed() < ms)
            QThread::msleep(10);
        return CDataManager::GetInstance()->GetLoginState(Gate) == 2;
    }

    ~GateDevice()
    {
        hub.reset();
        SetMediaSdkManager(nullptr);
        kit.reset();
        sim.reset();
    }
};

#endif
