// One simulated device: listens on its own loopback address and port, checks logins, serves its sessions, keeps its
// journal (what clients asked of it), its presets, configuration blocks and active alarms.
#ifndef SIMDEVICE_H
#define SIMDEVICE_H

#include "devsimconfig.h"
#include "patternencoder.h"

#include "../devsimproto.h"

#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <utility>

class CSimSession;

class CSimDevice : public QObject
{
    Q_OBJECT
public:
    enum State { Up, Away, Silent };

    CSimDevice(const DevsimDeviceConfig &config, int index, QObject *parent = nullptr);
    ~CSimDevice() override;

    bool Listen(QString *error);
    const DevsimDeviceConfig &Config() const { return m_config; }
    int Index() const { return m_index; }
    QString Address() const { return m_config.address; }
    int Port() const { return m_port; }
    State GetState() const { return m_state; }
    devsim::DeviceInfo Info() const;

    void Journal(const QString &line);
    QStringList JournalLines() const { return m_journal; }
    void ClearJournal() { m_journal.clear(); }

    // Control: raise or end an alarm (notifies subscribers); drop every connection; go away (close and refuse),
    // go silent (keep connections but answer nothing; a device that is away listens again, accepting nothing),
    // come back. Any order of them leaves the device in the state of the last one.
    bool SetAlarm(int kind, int channel, bool active, QString *error);
    QList<QPair<int, int>> ActiveAlarms() const; // (kind, channel)
    void Drop();
    void GoAway();
    // False (with the reason) when a device that was away cannot listen again.
    bool GoSilent(QString *error);
    // leaveTaken: the connections a silent device took meanwhile (still waiting in its queue) are taken and never
    // answered, as a device whose attempts under way time out even though it is back; else they are answered.
    bool ComeBack(QString *error, bool leaveTaken = false);
    // Re-addressing over the LAN: takes the new address and port and keeps the block as "net".
    bool SetNet(const QString &address, int port, const QByteArray &block, QString *error);

    // The looped H.264 frames of a channel's stream (0 main, 1 sub), encoded on first use.
    const QVector<EncodedFrame> &Frames(int channel, int stream);
    // Encodes the main streams of the devices that ask for it (encode-ahead) on all cores at once.
    static void EncodeAhead(const QList<CSimDevice *> &devices);

    QByteArray ConfigBlock(const QString &key, int channel, bool *found) const;
    void SetConfigBlock(const QString &key, int channel, const QByteArray &block);
    // While on, reads and writes of that configuration key fail (the control command config-fail).
    void SetConfigFail(const QString &key, bool on);
    // The password later logins must give (the control command password); logins made stay.
    void SetPassword(const QString &password);
    bool ConfigFails(const QString &key) const { return m_failingConfig.contains(key); }
    // The next count requests of that kind ("stream", "subscribe", "talk") are answered Busy (the control command
    // busy); false for another kind. TakeBusy: true when this request is one of them.
    bool SetBusy(const QString &kind, int count);
    bool TakeBusy(const QString &kind);
    // What the device does once it has answered the next login and that many more requests on its connection
    // (keep-alive pings not counted): go silent, drop its connections or go away (the control commands
    // silent-after-login and after-login).
    enum AfterLogin { NothingAfterLogin, SilentAfterLogin, DropAfterLogin, AwayAfterLogin };
    // NothingAfterLogin also disarms what connections logged in already still wait to do.
    void SetAfterLogin(AfterLogin what, int answers);
    // The action armed for the login being answered now, with its count; the device is disarmed.
    AfterLogin TakeAfterLogin(int *answers)
    {
        *answers = m_afterLoginAnswers;
        return std::exchange(m_afterLogin, NothingAfterLogin);
    }
    void Apply(AfterLogin what);
    QSet<int> &Presets(int channel) { return m_presets[channel]; }
    // PTZ tours per channel (devsim::TourOp); false for an unknown op or a missing point to delete.
    bool EditTour(int channel, int tour, int op, int point, int value);
    QList<devsim::TourPoint> TourPoints(int channel, int tour) const; // in point order
    QList<int> Tours(int channel) const;                              // tours with points

    void SessionClosed(CSimSession *session);
    // Every stream of that channel and stream type continues at a key frame.
    void KeyFrame(int channel, int stream);

private:
    void OnNewConnection();
    // While away the port stays bound (refusing, as nothing listens), so that no other listener and no outgoing
    // connection's local port takes it before the device comes back.
    void HoldPort();
    void ReleasePort();
    void CloseUnanswered();
    // Safe on any thread: reads only the configuration.
    QVector<EncodedFrame> Encode(int channel, int stream, QString *error) const;

    DevsimDeviceConfig m_config;
    int m_index;
    int m_port = 0;
    State m_state = Up;
    QTcpServer *m_server = nullptr;
    int m_portHold = -1;       // the bound, not listening socket that keeps the port while away
    QList<int> m_unanswered;   // connections taken at a return and never answered (ComeBack's leaveTaken)
    QList<CSimSession *> m_sessions;
    QStringList m_journal;
    QSet<QPair<int, int>> m_alarms;
    QMap<int, QSet<int>> m_presets;
    QSet<QString> m_failingConfig;
    QMap<QString, int> m_busy; // kind -> requests still to answer Busy
    AfterLogin m_afterLogin = NothingAfterLogin;
    int m_afterLoginAnswers = 0;
    QMap<int, QMap<int, QMap<int, devsim::TourPoint>>> m_tours; // channel -> tour -> point
    QMap<QPair<int, int>, QVector<EncodedFrame>> m_frames;
};

#endif // SIMDEVICE_H
