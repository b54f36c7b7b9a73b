/*
 * Sets up a folder on disk and a set of process-wide singletons for the hub tests, then reaches
 * into the loaded adapter libraries by symbol name to steer them and read back what they were
 * asked. The kit's constructor writes the SDK list, loads the adapters through the manager and
 * installs a hub environment with a settable clock; LoadDevices then fills the data manager from a
 * generated file. A hub made afterwards is stepped by Pump or runs its own threads, and its output
 * gathers in UiRecords under a mutex. The hub has to go before the kit, whose manager and clock
 * the environment refers to.
 */
#include "hubtestkit.h"

#include "appcontext.h"
#include "datamanager.h"
#include "media/sdkmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <dlfcn.h>

namespace {

template <class Fn> Fn Hook(void *module, const char *name)
{
    // A null module must not reach dlsym, which on Linux would take it as RTLD_DEFAULT and search
    // the whole process. A missing symbol also gives null, so callers test the pointer first.
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

} // namespace

void FakeAdapter::Script(const char *key, int value) const
{
    if (auto fn = Hook<void (*)(const char *, int)>(module, "FakeHub_Script"))
        fn(key, value);
}

void FakeAdapter::Reset() const
{
    if (auto fn = Hook<void (*)()>(module, "FakeHub_Reset"))
        fn();
}

QList<QByteArray> FakeAdapter::TakeJournal() const
{
    auto fn = Hook<int (*)(char *, int)>(module, "FakeHub_TakeJournal");
    if (!fn)
        return {};
    QByteArray text(1 << 20, '\0');
    fn(text.data(), text.size());
    text.truncate(int(qstrlen(text.constData())));
    QList<QByteArray> lines = text.split('\n');
    // Splitting leaves an empty piece after a final newline, and one for an empty text: "login
    // 1\n" gives two pieces, of which one is kept.
    lines.removeAll(QByteArray());
    return lines;
}

bool FakeAdapter::RaiseAlarm(int login, int type, const QByteArray &flags) const
{
    auto fn = Hook<bool (*)(int, int, const unsigned char *, int)>(module, "FakeHub_RaiseAlarm");
    return fn && fn(login, type, reinterpret_cast<const unsigned char *>(flags.constData()), flags.size());
}

bool FakeAdapter::Disconnect(int login) const
{
    auto fn = Hook<bool (*)(int)>(module, "FakeHub_Disconnect");
    return fn && fn(login);
}

bool FakeAdapter::HasCallbacks() const
{
    auto fn = Hook<bool (*)()>(module, "FakeHub_HasCallbacks");
    return fn && fn();
}

int UiRecords::Callback(MdlMessage *record, void *user)
{
    // The user pointer must be the UiRecords passed to SetUiCallback. The record is copied under
    // the lock, since hub threads may call here while a test reads the list.
    auto *self = static_cast<UiRecords *>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->records.append(*record);
    return 0;
}

QList<MdlMessage> UiRecords::Take()
{
    std::lock_guard<std::mutex> lock(mutex);
    QList<MdlMessage> out;
    // Swapping under one lock hands over and empties the list together, so a record arriving
    // meanwhile lands in the next Take and is not lost.
    out.swap(records);
    return out;
}

QList<MdlMessage> UiRecords::Peek()
{
    std::lock_guard<std::mutex> lock(mutex);
    return records;
}

bool UiRecords::WaitFor(const std::function<bool(const QList<MdlMessage> &)> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // The condition sees a copy and runs with the mutex free, so the callback is not held up
        // by it. The records stay in the list for a later Take.
        if (done(Peek()))
            return true;
        QThread::msleep(5);
    }
    // One last look catches records that came during the final sleep, and gives a single check
    // when ms is 0.
    return done(Peek());
}

void ManualHub::Pump()
{
    bool busy = true;
    while (busy) {
        busy = ProcessOneMsg() == 0;
        // The module call stands left of the || so that it runs even when busy is already true. A
        // round takes at most one step per queue, and the loop ends after a round in which no call
        // returned 0, because one module's record may queue work for another.
        for (int id : {1, 2, 3, 4, 7})
            busy = (Module(id)->ProcessOneMsg() == 0) || busy;
    }
}

HubTestKit::HubTestKit(const QList<int> &factories, bool helperThreads, bool runFolderRowan)
{
    m_startFolder = QDir::currentPath();
    if (!m_dir.isValid()) {
        m_error = "no temporary folder";
        return;
    }
    QString base = m_dir.filePath("bin");
    if (runFolderRowan) {
        base = qEnvironmentVariable("ORV3_RUN_DIR") + "/bin";
    } else {
        QString list;
        for (int fac : factories) {
            const QString lib = QStringLiteral(HUB_FAKE_ADAPTER_DIR "/libtst_hubadapter_%1.so").arg(fac);
            // For factory 3 the list names F3/libFake.so with fac="3", matching the copy made
            // below at SDK/F3/libFake.so. The repeated %1 markers are all filled by the one arg
            // call.
            list += QStringLiteral("<NetSDKName path=\"F%1/libFake.so\" fac=\"%1\" Dirpath=\"F%1\" Info=\"Fake%1\" "
                                   "decode=\"0\"/>")
                        .arg(fac);
            QDir().mkpath(base + QStringLiteral("/SDK/F%1").arg(fac));
            m_adapterPaths[fac] = base + QStringLiteral("/SDK/F%1/libFake.so").arg(fac);
            QFile::copy(lib, m_adapterPaths[fac]);
        }
        WriteFile(base + "/SDK/SDKInfo.xml",
                  QStringLiteral("<NetSDK><Total Number=\"%1\">%2</Total></NetSDK><PlaySDK><Total Number=\"0\">"
                                 "</Total></PlaySDK>")
                      .arg(factories.size())
                      .arg(list)
                      .toUtf8());
    }
    QDir().mkpath(m_dir.filePath("User/admin"));
    CAppContext::SetProgramFolder(m_dir.filePath("bin"));
    // Both are made on first use without a lock, as the program makes them on the GUI thread before any worker.
    CAppContext::GetInstance();
    CDataManager::GetInstance();
    m_sdk.reset(new CSdkManager(base));
    m_sdk->SetLoadErrorPrompt([] {});
    m_sdk->LoadAll();
    // The program runs in its bin folder, where adapters find their helper libraries (Maple's stream parser is
    // SDK/Rowan/libFramesplit.so from the current folder): a kit over the run folder stays there.
    QDir::setCurrent(runFolderRowan ? base : m_startFolder);
    // This has to follow LoadAll, because Adapter finds only libraries that are already loaded.
    for (int fac : factories)
        Adapter(fac).Reset();
    HubEnvironment env;
    env.sdk = m_sdk.get();
    env.helperThreads = helperThreads;
    // The lambda reads the kit's own atomic, so a test can move the time while hub threads run,
    // but the environment must not outlive the kit.
    env.clock = [this] { return now.load(); };
    SetHubEnvironment(env);
    m_ok = true;
}

HubTestKit::~HubTestKit()
{
    // The default environment goes in first, as the installed one holds the manager's pointer and
    // a clock bound to this kit. The singletons follow in the reverse order of their making; the
    // manager and then the temporary folder go after this body, as members.
    SetHubEnvironment(HubEnvironment());
    CDataManager::ReleaseInstance();
    CAppContext::ReleaseInstance();
    QDir::setCurrent(m_startFolder);
}

FakeAdapter HubTestKit::Adapter(int factory) const
{
    const QByteArray lib = m_adapterPaths.value(factory).toUtf8();
    FakeAdapter a;
    // RTLD_NOLOAD gives a handle only for a library already in the process, yet still adds a
    // reference, which the dlclose below gives back.
    a.module = dlopen(lib.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (a.module)
        dlclose(a.module); // the manager keeps it loaded
    return a;
}

void HubTestKit::LoadDevices(const QList<TestDevice> &devices)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"100\" />\n<DeviceInfo>\n";
    for (const TestDevice &d : devices) {
        // Each arg call fills the lowest marker left, so the chain follows the numbers and not the
        // order in the text: DevName stands fourth but is filled by the tenth call. A device 7
        // without a name becomes "dev7".
        xml += QStringLiteral("<Device ID=\"%1\" bIp=\"%2\" MAC=\"%3\" DevName=\"%10\" Adress=\"%4\" Port=\"%5\" "
                              "UserName=\"admin\" PassWord=\"%6\" TotalChannel=\"%7\" DigitChannel=\"0\" "
                              "AlarmChannel=\"%8\" DevFac=\"%9\" DevType=\"%11\" OrgID=\"0\" />\n")
                   .arg(d.id)
                   .arg(d.addressKind)
                   .arg(QString::fromUtf8(d.mac))
                   .arg(QString::fromUtf8(d.address))
                   .arg(d.port)
                   .arg(QString::fromUtf8(d.password))
                   .arg(d.channels)
                   .arg(d.alarmIn)
                   .arg(d.factory)
                   .arg(d.name.isEmpty() ? QStringLiteral("dev%1").arg(d.id) : QString::fromUtf8(d.name))
                   .arg(d.type)
                   .toUtf8();
    }
    xml += "</DeviceInfo>\n<OrgInfo>\n<Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n";
    const QString folder = m_dir.filePath("User/admin");
    WriteFile(folder + "/data.xml", xml);
    CDataManager *dm = CDataManager::GetInstance();
    // The user name and folder are set before the two loads, which are given no path of their own.
    dm->m_userName = "admin";
    dm->m_userFolder = folder;
    dm->LoadGroups();
    dm->LoadDevices();
}

MdlMessage Notify(int code, int deviceId)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_NOTIFY;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    return m;
}

MdlMessage Request(int code, int deviceId, quint32 seq)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.seqId = seq;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    return m;
}

QList<MdlMessage> WithCode(const QList<MdlMessage> &records, int code)
{
    QList<MdlMessage> out;
    for (const MdlMessage &m : records)
        if (m.code == code)
            out << m;
    return out;
}
