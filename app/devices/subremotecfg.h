#ifndef SUBREMOTECFG_H
#define SUBREMOTECFG_H

#include <QList>
#include <QMap>
#include <QMutex>
#include <QWidget>

#include <atomic>

// The remote-configuration page of the main window: it hosts the outside
// configuration dialogs (the Configure library) of one device and answers
// their reads and writes with configuration commands (262, 263), waiting
// for each answer in a local loop that takes no user input.
//
// OnGetConfigResult / OnSetConfigResult may run on any thread; they only
// end the matching wait and emit sig_exit, which reaches the waiting loop
// queued. A wait is armed before its request is posted, so an answer that
// arrives before the post has returned the request's id still ends it;
// a call made while another waits waits on its own id.
class CSubRemoteCfg : public QWidget
{
    Q_OBJECT
public:
    explicit CSubRemoteCfg(QWidget *parent = nullptr);
    ~CSubRemoteCfg() override;

    // Chooses the device the configuration dialogs show, and refreshes them.
    void SetDevice(long deviceId);
    long DeviceId() const { return m_deviceId; }
    // Shows the page and places the configuration dialogs on it.
    void ShowAt(bool flag);

    // Answers of the configuration read (262) and write (263) requests: the
    // answered request's sequence id and the response's result.
    void OnGetConfigResult(int requestId, int result);
    void OnSetConfigResult(int requestId, int result);

    // The library's reads and writes (the callbacks' work).
    int OnGetConfig(int command, int channel, int input, void *buffer, int subType);
    int OnSetConfig(int command, int channel, void *buffer, int mode);
    static int GetConfigCallback(int command, int channel, int input, void *buffer, void *user, int subType);
    static int SetConfigCallback(int command, int channel, void *buffer, void *user, int mode);

    // The request most recently waited for.
    void SetPendingId(int requestId) { m_pendingId.store(requestId); }
    int PendingId() const { return m_pendingId.load(); }
    int Result() const { return m_result.load(); }
    // How many waits are running (nested ones included).
    int WaitDepth() const;

    // Size of the device-information block of read command 0.
    enum { DeviceInfoSize = 36 };

signals:
    void sig_exit();

private:
    struct Wait
    {
        int id = 0;
        bool known = false;
        bool done = false;
        int result = -1;
    };
    void OnConfigResult(int requestId, int result);
    // Arms a wait, posts through post (which returns the request's id) and
    // waits for the answer; returns its result.
    template <class Post>
    int PostAndWait(Post post);
    int WaitForResult(Wait *wait);

    long m_deviceId = 0;
    std::atomic<int> m_pendingId{0};
    std::atomic<int> m_result{0};
    mutable QMutex m_waitMutex;
    QList<Wait *> m_waits;
    // Answers that came while a wait did not know its id yet.
    QMap<int, int> m_early;
};

#endif
