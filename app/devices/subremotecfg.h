#ifndef SUBREMOTECFG_H
#define SUBREMOTECFG_H

#include <QWidget>

#include <atomic>

// The remote-configuration page of the main window: it hosts the outside
// configuration dialogs of one device and waits for the answers of the
// configuration commands they send.
//
// OnGetConfigResult / OnSetConfigResult run on the main window's result
// loop; they only store the result and emit sig_exit, which reaches the
// waiting loop queued.
class CSubRemoteCfg : public QWidget
{
    Q_OBJECT
public:
    explicit CSubRemoteCfg(QWidget *parent = nullptr);
    ~CSubRemoteCfg() override;

    // Chooses the device the configuration dialogs show.
    void SetDevice(long deviceId);
    long DeviceId() const { return m_deviceId; }
    // Shows the page and places the configuration dialogs on it.
    void ShowAt(bool flag);

    // Answers of the configuration read (262) and write (263) requests: the
    // answered request's sequence id and the response's result.
    void OnGetConfigResult(int requestId, int result);
    void OnSetConfigResult(int requestId, int result);

    // The request being waited for; set before the request is handed on.
    void SetPendingId(int requestId) { m_pendingId.store(requestId); }
    int Result() const { return m_result.load(); }

signals:
    void sig_exit();

private:
    void OnConfigResult(int requestId, int result);

    long m_deviceId = 0;
    std::atomic<int> m_pendingId{0};
    std::atomic<int> m_result{0};
};

#endif
