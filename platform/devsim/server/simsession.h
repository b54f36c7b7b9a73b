// One client connection to a simulated device: parses requests, answers them and sends the live streams, events,
// talk echo and playback data of this connection.
#ifndef SIMSESSION_H
#define SIMSESSION_H

#include "simdevice.h"

#include "../devsimproto.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>


class CSimSession : public QObject
{
    Q_OBJECT
public:
    CSimSession(CSimDevice *device, QTcpSocket *socket);
    ~CSimSession() override;

    void Abort();       // drop the connection at once
    void Freeze();      // stop answering and sending; keep the connection open
    void Disarm() { m_afterLogin = CSimDevice::NothingAfterLogin; }   // the device's after-login action is off
    void SendEvent(int kind, int channel, bool active);
    void JumpToKeyFrame(int channel, int stream);

private:
    struct Stream {
        int channel = 0;
        int stream = 0;
        int index = 0;
        bool sound = false;
        bool waitKey = false; // frames dropped while the client lags: resume at a key frame
        QTimer *timer = nullptr;
        QElapsedTimer clock;
        qint64 audioSent = 0; // ms of audio sent
    };
    struct Playback {
        int channel = 0;
        int index = 0;
        int frames = 0;       // frames of the whole playback
        int sent = 0;
        int total = 0;        // bytes reported as the total
        qint64 startTime = 0; // recording time of the first frame (seconds since 1970)
        bool paused = false;
        bool sound = false;   // A-law audio beside the video
        int speed = 0;        // -2 .. 2: half / double steps
        QTimer *timer = nullptr;
    };

    void OnReadyRead();
    // Counts an answer given after the login; the armed action once the last one is out.
    void CountAnswer(uint16_t type);
    void ActAfterLogin();
    void Handle(const devsim::Header &h, const uint8_t *body, size_t n);
    void Reply(const devsim::Header &h, int32_t result, const devsim::Writer &fields = devsim::Writer());
    void Send(uint16_t type, const devsim::Writer &w);
    void SendFrame(int id);
    void SendPlay(int id);
    void StopStream(int id);
    void StopPlayback(int id);
    void RestartPlayTimer(Playback &p);

    CSimDevice *m_device;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_loggedIn = false;
    bool m_subscribed = false;
    bool m_frozen = false;
    // The device's action armed for this connection's login, and the answers still to give before it.
    CSimDevice::AfterLogin m_afterLogin = CSimDevice::NothingAfterLogin;
    int m_answersBeforeAction = 0;
    int m_nextId = 1;
    QMap<int, Stream> m_streams;
    QSet<int> m_talks;
    QMap<int, Playback> m_plays;
};

#endif // SIMSESSION_H
