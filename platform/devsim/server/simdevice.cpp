/*
 * Runs a simulated device on a QTcpServer: accepted sockets become sessions, and outages can be
 * staged. Listen brings the device Up, after which OnNewConnection makes a CSimSession per socket;
 * GoAway, GoSilent and ComeBack move m_state between Up, Away and Silent and pass the port between
 * the listener and m_portHold. Sessions stay in m_sessions until they report SessionClosed or an
 * outage clears the list. Video loops are kept in m_frames, filled at first use or in advance by
 * EncodeAhead.
 */
#include "simdevice.h"

#include "simsession.h"

#include <QDateTime>
#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Port and presets are copied out of the configuration because both change at run time: Listen
// stores the port it got, and Presets hands out a reference for editing.
CSimDevice::CSimDevice(const DevsimDeviceConfig &config, int index, QObject *parent)
    : QObject(parent), m_config(config), m_index(index), m_port(config.port), m_presets(config.presets)
{
}

CSimDevice::~CSimDevice()
{
    ReleasePort();
    CloseUnanswered();
}

bool CSimDevice::Listen(QString *error)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &CSimDevice::OnNewConnection);
    }
    // The held port is given up only once the listener has it (both allow a shared address, and the hold does not
    // listen); on a system that does not let the two share, it is given up first.
    bool listening = m_server->listen(QHostAddress(m_config.address), static_cast<quint16>(m_port));
    // Noted before ReleasePort resets m_portHold: a second attempt makes sense only if our own
    // hold may have blocked the first.
    const bool held = m_portHold >= 0;
    ReleasePort();
    if (!listening && held)
        listening = m_server->listen(QHostAddress(m_config.address), static_cast<quint16>(m_port));
    if (!listening) {
        if (error)
            *error = QString("%1: cannot listen on %2:%3: %4")
                         .arg(m_config.name, m_config.address).arg(m_port).arg(m_server->errorString());
        return false;
    }
    // With port 0 the system picks a free one. Keeping it here lets the device return to the same
    // port after an outage.
    m_port = m_server->serverPort();
    m_state = Up;
    return true;
}

void CSimDevice::HoldPort()
{
    ReleasePort();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(m_port));
    if (m_port <= 0 || inet_pton(AF_INET, m_config.address.toLatin1().constData(), &at.sin_addr) != 1)
        return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Shared with the connections of the listener just closed that are still ending.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        ::close(fd);
        return;
    }
    // Bound without listen(), so clients are refused at once instead of waiting. The failures
    // above leave m_portHold at -1, which Listen reads as no hold.
    m_portHold = fd;
}

void CSimDevice::ReleasePort()
{
    if (m_portHold >= 0)
        ::close(m_portHold);
    m_portHold = -1;
}

void CSimDevice::CloseUnanswered()
{
    for (int fd : m_unanswered)
        ::close(fd);
    m_unanswered.clear();
}

devsim::DeviceInfo CSimDevice::Info() const
{
    devsim::DeviceInfo d;
    d.make = m_config.make.toStdString();
    d.name = m_config.name.toStdString();
    d.kind = m_config.kind.toStdString();
    d.channels = m_config.channels;
    d.ipChannels = m_config.ipChannels;
    d.alarmInputs = m_config.alarmInputs;
    d.alarmOutputs = m_config.alarmOutputs;
    d.disks = m_config.disks;
    d.deviceValue = m_config.deviceValue;
    d.typeCode = m_config.typeCode;
    d.firstChannel = m_config.firstChannel;
    d.firstIpChannel = m_config.firstIpChannel;
    d.firmware = m_config.firmware.toStdString();
    d.typeText = m_config.typeText.toStdString();
    d.serial = m_config.serial.toStdString();
    d.mac = m_config.mac.toStdString();
    // the device clock is the PC's local time, carried as if it were UTC (what a device shows on its OSD)
    QDateTime local = QDateTime::currentDateTime();
    d.deviceTime = local.toSecsSinceEpoch();
    for (int ch = 0; ch < m_config.TotalChannels(); ++ch) {
        bool found = false;
        QByteArray name = ConfigBlock("channel-name", ch, &found);
        d.channelNames.push_back(name.toStdString());
    }
    return d;
}

void CSimDevice::Journal(const QString &line)
{
    m_journal.append(line);
    if (m_journal.size() > 10000)
        m_journal.removeFirst();
}

bool CSimDevice::SetAlarm(int kind, int channel, bool active, QString *error)
{
    if (kind < devsim::EventAlarmInput || kind > devsim::EventDiskError) {
        *error = "unknown alarm kind";
        return false;
    }
    // The range depends on the kind: alarm inputs, disks from EventDiskFull up, video channels in
    // between. A device with 0 disks still has a limit of 1, so a disk alarm on channel 0 is taken
    // and one on channel 1 refused.
    int limit = kind == devsim::EventAlarmInput ? m_config.alarmInputs
                : kind >= devsim::EventDiskFull ? qMax(m_config.disks, 1)
                                                : m_config.TotalChannels();
    if (channel < 0 || channel >= limit) {
        *error = "channel out of range";
        return false;
    }
    QPair<int, int> key(kind, channel);
    if (active)
        m_alarms.insert(key);
    else
        m_alarms.remove(key);
    // The alarm is recorded in any state but sent only while Up, so ActiveAlarms also shows one
    // raised during an outage. Raising it twice keeps one entry and sends two events.
    if (m_state == Up)
        for (CSimSession *s : m_sessions)
            s->SendEvent(kind, channel, active);
    return true;
}

QList<QPair<int, int>> CSimDevice::ActiveAlarms() const
{
    QList<QPair<int, int>> list = m_alarms.values();
    std::sort(list.begin(), list.end());
    return list;
}

void CSimDevice::Drop()
{
    Journal("drop");
    // The list is emptied first and a copy walked, so a SessionClosed arriving during Abort cannot
    // change the list under the loop.
    const QList<CSimSession *> sessions = m_sessions;
    m_sessions.clear();
    for (CSimSession *s : sessions)
        s->Abort();
    CloseUnanswered();
}

void CSimDevice::GoAway()
{
    Journal("away");
    if (m_server)
        m_server->close();
    const QList<CSimSession *> sessions = m_sessions;
    m_sessions.clear();
    for (CSimSession *s : sessions)
        s->Abort();
    CloseUnanswered();
    // The listener has to be closed by now: on Linux SO_REUSEADDR does not let a bind share a port
    // with a listening socket.
    HoldPort();
    m_state = Away;
}

bool CSimDevice::GoSilent(QString *error)
{
    Journal("silent");
    CloseUnanswered();
    // A device that went away hangs from now on instead: its port takes connections again and answers none.
    if ((!m_server || !m_server->isListening()) && !Listen(error))
        return false;
    // Pausing stops Qt from accepting, while the system still completes connections into the
    // listen queue: clients connect and get no answer. m_state is set below because Listen, if it
    // ran, made it Up.
    m_server->pauseAccepting();
    for (CSimSession *s : m_sessions)
        s->Freeze();
    m_state = Silent;
    return true;
}

void CSimDevice::SetAfterLogin(AfterLogin what, int answers)
{
    m_afterLogin = what;
    m_afterLoginAnswers = answers;
    if (what == NothingAfterLogin)
        for (CSimSession *s : m_sessions)
            s->Disarm();
}

void CSimDevice::Apply(AfterLogin what)
{
    switch (what) {
    case SilentAfterLogin: GoSilent(nullptr); break;
    case DropAfterLogin: Drop(); break;
    case AwayAfterLogin: GoAway(); break;
    case NothingAfterLogin: break;
    }
}

bool CSimDevice::ComeBack(QString *error, bool leaveTaken)
{
    if (m_state == Up)
        return true;
    Journal("back");
    // A silent device still has its listener, so it only needs to accept again. One that is Away
    // goes on to Listen, which also gives up the held port.
    if (m_state == Silent) {
        // frozen sessions stay frozen: a device that hung is reached again by new connections
        const QList<CSimSession *> sessions = m_sessions;
        m_sessions.clear();
        for (CSimSession *s : sessions)
            s->Abort();
        if (leaveTaken) {
            // Taken before the listener accepts again, so that none of them is answered; held until the device's
            // next outage (the client gives up on its own). A bounded number: the rest are closed.
            for (;;) {
                // Takes connections straight from the listener's queue, past QTcpServer, so no
                // session is made for them. Qt's listening socket does not block, so an empty
                // queue gives -1 and ends the loop.
                const int fd = ::accept4(static_cast<int>(m_server->socketDescriptor()), nullptr, nullptr,
                                         SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                if (m_unanswered.size() < 1024)
                    m_unanswered << fd;
                else
                    ::close(fd);
            }
        }
        m_server->resumeAccepting();
        m_state = Up;
        return true;
    }
    return Listen(error);
}

bool CSimDevice::SetNet(const QString &address, int port, const QByteArray &block, QString *error)
{
    if (!devsim::IsLoopbackAddress(address.toStdString()) || address == "localhost" || port < 0 || port > 65535) {
        *error = "address must be in 127.0.0.0/8";
        return false;
    }
    m_config.config[qMakePair(QString("net"), -1)] = block;
    Journal(QString("setnet %1:%2").arg(address).arg(port));
    if (address == m_config.address && (port == 0 || port == m_port))
        return true;
    QString oldAddress = m_config.address;
    int oldPort = m_port;
    Drop();
    if (m_server)
        m_server->close();
    m_config.address = address;
    m_port = port;
    // The fallback to the old address reports into its own string, so that *error keeps the reason
    // the new one failed. Sessions are dropped either way and have to connect again.
    if (!Listen(error)) {
        m_config.address = oldAddress;
        m_port = oldPort;
        QString ignored;
        Listen(&ignored);
        return false;
    }
    return true;
}

const QVector<EncodedFrame> &CSimDevice::Frames(int channel, int stream)
{
    // An empty result is stored too, so a failed encode is tried and warned of once. The returned
    // reference points into m_frames and must not outlive the device.
    auto key = qMakePair(channel, stream);
    auto it = m_frames.find(key);
    if (it != m_frames.end())
        return *it;
    QString error;
    QVector<EncodedFrame> frames = Encode(channel, stream, &error);
    if (frames.isEmpty())
        qWarning("devsim: %s: %s", qPrintable(m_config.name), qPrintable(error));
    return *m_frames.insert(key, frames);
}

QVector<EncodedFrame> CSimDevice::Encode(int channel, int stream, QString *error) const
{
    QSize size = stream ? m_config.subSize : m_config.mainSize;
    // Both streams of a channel share the seed, so they show one pattern in two sizes. Index 2,
    // channel 3 gives 2 * 16 + 3 = 35.
    unsigned seed = static_cast<unsigned>(m_index * 16 + channel);
    return CPatternEncoder::Encode(size.width(), size.height(), m_config.fps, m_config.gop, m_config.loop, seed,
                                   error);
}

void CSimDevice::EncodeAhead(const QList<CSimDevice *> &devices)
{
    struct Job {
        CSimDevice *device;
        int channel;
        QVector<EncodedFrame> frames;
        QString error;
    };
    // Gathered in full before a thread starts: the vector then keeps its size, and each worker can
    // write to its own element without a lock. Sub streams are left to Frames.
    std::vector<Job> jobs;
    for (CSimDevice *d : devices)
        if (d->m_config.encodeAhead)
            for (int ch = 0; ch < d->m_config.TotalChannels(); ++ch)
                if (!d->m_frames.contains(qMakePair(ch, 0)))
                    jobs.push_back(Job{d, ch, {}, {}});
    if (jobs.empty())
        return;
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic counter gives an index to one thread only, and a thread that finishes early
        // simply takes the next job.
        for (size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].frames = jobs[i].device->Encode(jobs[i].channel, 0, &jobs[i].error);
    };
    // hardware_concurrency may return 0, hence the floor of 1. The calling thread works too, so 5
    // jobs on 8 cores start 4 extra threads.
    const size_t count = std::min<size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t i = 1; i < count; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &t : workers)
        t.join();
    // m_frames is filled after the joins, on the calling thread, because a QMap must not be
    // changed from several threads at once.
    for (Job &j : jobs) {
        if (j.frames.isEmpty())
            qWarning("devsim: %s: %s", qPrintable(j.device->m_config.name), qPrintable(j.error));
        j.device->m_frames.insert(qMakePair(j.channel, 0), j.frames);
    }
}

QByteArray CSimDevice::ConfigBlock(const QString &key, int channel, bool *found) const
{
    // A stored block wins over the configured channel name, and found tells a stored empty block
    // from a missing one. SetNet keeps its block under channel -1.
    auto k = qMakePair(key, channel);
    *found = m_config.config.contains(k);
    if (*found)
        return m_config.config.value(k);
    if (key == "channel-name" && channel >= 0 && channel < m_config.TotalChannels()) {
        *found = true;
        return m_config.ChannelName(channel).toUtf8();
    }
    return QByteArray();
}

void CSimDevice::SetConfigBlock(const QString &key, int channel, const QByteArray &block)
{
    m_config.config[qMakePair(key, channel)] = block;
}

void CSimDevice::SetPassword(const QString &password)
{
    Journal("password changed");
    m_config.password = password;
}

bool CSimDevice::SetBusy(const QString &kind, int count)
{
    if (kind != "stream" && kind != "subscribe" && kind != "talk")
        return false;
    m_busy[kind] = count;
    return true;
}

// Uses up one request per call: after a SetBusy of 2 it returns true twice, then false.
bool CSimDevice::TakeBusy(const QString &kind)
{
    int &left = m_busy[kind];
    if (left <= 0)
        return false;
    --left;
    return true;
}

void CSimDevice::SetConfigFail(const QString &key, bool on)
{
    if (on)
        m_failingConfig.insert(key);
    else
        m_failingConfig.remove(key);
}

void CSimDevice::KeyFrame(int channel, int stream)
{
    for (CSimSession *s : m_sessions)
        s->JumpToKeyFrame(channel, stream);
}

void CSimDevice::SessionClosed(CSimSession *session)
{
    m_sessions.removeAll(session);
}

void CSimDevice::OnNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_state != Up) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *session = new CSimSession(this, socket);
        m_sessions.append(session);
    }
}

bool CSimDevice::EditTour(int channel, int tour, int op, int point, int value)
{
    // operator[] creates the channel and tour, and they remain once their points are gone; Tours
    // therefore skips empty ones.
    QMap<int, devsim::TourPoint> &points = m_tours[channel][tour];
    switch (op) {
    case devsim::TourSetPreset:
    case devsim::TourSetDwell:
    case devsim::TourSetSpeed: {
        // The first setting creates the point, so preset, dwell and speed may come in any order
        // without disturbing one another.
        devsim::TourPoint &p = points[point];
        p.point = point;
        if (op == devsim::TourSetPreset)
            p.preset = value;
        else if (op == devsim::TourSetDwell)
            p.dwell = value;
        else
            p.speed = value;
        return true;
    }
    case devsim::TourDeletePoint:
        return points.remove(point) > 0;
    case devsim::TourClear:
        points.clear();
        return true;
    default:
        return false;
    }
}

QList<devsim::TourPoint> CSimDevice::TourPoints(int channel, int tour) const
{
    return m_tours.value(channel).value(tour).values();
}

QList<int> CSimDevice::Tours(int channel) const
{
    QList<int> tours;
    const QMap<int, QMap<int, devsim::TourPoint>> byTour = m_tours.value(channel);
    for (auto it = byTour.begin(); it != byTour.end(); ++it)
        if (!it.value().isEmpty())
            tours << it.key();
    return tours;
}
