// Shared set-up of the device-module tests: a run folder with the scriptable fake adapters, a data store with
// devices, a hub whose threads the test steps, and the records that reach the user interface.
#ifndef HUBTESTKIT_H
#define HUBTESTKIT_H

#include "hubenvironment.h"
#include "logicmdl.h"
#include "mdlmessage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CSdkManager;

// One fake adapter build, reached through its FakeHub_* hooks.
struct FakeAdapter
{
    void *module = nullptr;
    void Script(const char *key, int value) const;
    void Reset() const;
    QList<QByteArray> TakeJournal() const;
    bool RaiseAlarm(int login, int type, const QByteArray &flags) const;
    bool Disconnect(int login) const;
    bool HasCallbacks() const;
};

// What the hub hands to the user interface.
struct UiRecords
{
    std::mutex mutex;
    QList<MdlMessage> records;
    static int Callback(MdlMessage *record, void *user);
    QList<MdlMessage> Take();
    QList<MdlMessage> Peek();
    bool WaitFor(const std::function<bool(const QList<MdlMessage> &)> &done, int ms = 30000);
};

class ManualHub : public CLogicMdl
{
public:
    ManualHub() : CLogicMdl(NoThreads{}) {}
    // Runs queued records through the hub and every module until all are idle.
    void Pump();
};

// A device line of the fixture's data.xml.
struct TestDevice
{
    TestDevice(int deviceId, int fac, const QByteArray &addressText)
        : id(deviceId), factory(fac), address(addressText) {}
    int id;
    int factory;
    QByteArray address;
    int port = 8000;
    QByteArray password = "good";
    int addressKind = 0;
    QByteArray mac;
    int channels = 2;
    int alarmIn = 1;
    QByteArray name; // empty: "dev<id>"
    int type = 1;    // DevType: 1 a recorder, 2 a camera
};

class HubTestKit
{
public:
    // factories: fake adapters listed in SDKInfo.xml (in that order); runFolderRowan: use the run folder's list.
    explicit HubTestKit(const QList<int> &factories, bool helperThreads = false, bool runFolderRowan = false);
    ~HubTestKit();
    bool Ok() const { return m_ok; }
    QString Error() const { return m_error; }

    void LoadDevices(const QList<TestDevice> &devices);
    FakeAdapter Adapter(int factory) const;
    CSdkManager *Sdk() const { return m_sdk.get(); }

    // The fake clock (seconds since 1970).
    std::atomic<quint32> now{1700000000};

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_sdk;
    QString m_startFolder;
    QMap<int, QString> m_adapterPaths;
    bool m_ok = false;
    QString m_error;
};

MdlMessage Notify(int code, int deviceId);
MdlMessage Request(int code, int deviceId, quint32 seq = 1);
QList<MdlMessage> WithCode(const QList<MdlMessage> &records, int code);

#endif
