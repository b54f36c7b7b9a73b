// Test helper: runs the devsim program for one test, on ephemeral loopback ports, and drives its control port.
//
//   CDevsimFixture sim;
//   QVERIFY2(sim.Start("[device dvr]\nmake = rowan\nchannels = 2\npassword = 1234\n"), qPrintable(sim.Error()));
//   client.Connect(sim.DeviceAddress("dvr").toStdString(), sim.DevicePort("dvr"), 5000);
//   sim.Alarm("dvr", "motion", 1, true);          // raise; false: end
//   QVERIFY(sim.WaitForJournal("dvr", "keyframe 0 main"));
//   sim.Stop();                                    // also done by the destructor
//
// Start() also sets DEVSIM_SEARCH_PORT in this process's environment, so the client library's LAN search reaches
// this devsim. Devices without "address" get 127.0.0.1 and an ephemeral port.
#ifndef DEVSIMFIXTURE_H
#define DEVSIMFIXTURE_H

#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

class CDevsimFixture
{
public:
    CDevsimFixture() = default;
    ~CDevsimFixture();
    CDevsimFixture(const CDevsimFixture &) = delete;
    CDevsimFixture &operator=(const CDevsimFixture &) = delete;

    // The path of the devsim program this build made.
    static QString Program();

    // Starts devsim with the config text (format: platform/devsim/server/devsimconfig.h) and waits until it is ready.
    bool Start(const QString &configText, int timeoutMs = 30000);
    void Stop();
    bool IsRunning() const;
    // devsim's process id (0 when it is not running).
    qint64 ProcessId() const { return m_process ? m_process->processId() : 0; }
    QString Error() const { return m_error; }

    int ControlPort() const { return m_controlPort; }
    int SearchPort() const { return m_searchPort; }
    // The loopback name service (DDNS queries and look-ups by registered name); also set as DEVSIM_NAME_PORT.
    int NamePort() const { return m_namePort; }
    // The P2P server's addresses' ports (empty without "p2p-port" in the config); the first is the one to give.
    QList<int> P2pPorts() const { return m_p2pPorts; }
    QString DeviceAddress(const QString &device) const { return m_devices.value(device).first; }
    int DevicePort(const QString &device) const { return m_devices.value(device).second; }

    // One control command (see platform/devsim/server/simserver.h); the answer lines, the last "OK..." or "ERR ...".
    QStringList Command(const QString &line);
    bool CommandOk(const QString &line);

    // kind: input, motion, loss, blind, disk-full, disk-error
    bool Alarm(const QString &device, const QString &kind, int channel, bool on);
    bool Drop(const QString &device) { return CommandOk("drop " + device); }
    // While on, the device fails every read and write of that configuration key.
    bool ConfigFail(const QString &device, const QString &key, bool on)
    {
        return CommandOk(QString("config-fail %1 %2 %3").arg(device, key, on ? "on" : "off"));
    }
    // Later logins to the device must give this password.
    bool SetPassword(const QString &device, const QString &password)
    {
        return CommandOk("password " + device + ' ' + password);
    }
    bool Away(const QString &device) { return CommandOk("away " + device); }
    bool Silent(const QString &device) { return CommandOk("silent " + device); }
    // Silent, and silent for long: every earlier try left its connection in the device's queue of connections,
    // which is full, so that a connect gets no answer at all (as where packets are dropped). Back() ends it.
    bool Unanswered(const QString &device);
    // The device answers the next login and that many more requests on its connection, then goes how ("silent",
    // "drop" or "away").
    bool AfterLogin(const QString &device, const QString &how, int answers)
    {
        return CommandOk(QString("after-login %1 %2 %3").arg(device, how).arg(answers));
    }
    // Also what Unanswered left. False with Error() telling why (devsim's answer). leaveTaken: the connections a
    // silent device took meanwhile are never answered (an attempt under way at the return times out).
    bool Back(const QString &device, bool leaveTaken = false);
    // Reads the devices' addresses and ports again (after a device was moved over the LAN).
    bool Refresh();
    QStringList Journal(const QString &device);
    bool ClearJournal(const QString &device) { return CommandOk("clear-journal " + device); }
    // Waits until an entry starting with prefix is in the device's journal.
    bool WaitForJournal(const QString &device, const QString &prefix, int timeoutMs = 10000);

private:
    void EmptyQueue(const QString &device);

    QProcess *m_process = nullptr;
    QString m_error;
    int m_controlPort = 0;
    int m_searchPort = 0;
    int m_namePort = 0;
    QList<int> m_p2pPorts;
    QMap<QString, QPair<QString, int>> m_devices;
    QMap<QString, QList<int>> m_queued;   // per unanswered device: the descriptors that fill its queue
};

#endif // DEVSIMFIXTURE_H
