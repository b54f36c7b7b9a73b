// The devsim configuration file: which simulated devices to serve.
//
// Format: UTF-8 text, one "key = value" a line; '#' or ';' starts a comment line; blank lines are ignored.
// Global keys come before the first section:
//   search-port = 0             UDP LAN search port on 127.0.0.1 (0: ephemeral, see --ports-file)
//   control-port = 0            TCP control port on 127.0.0.1 (0: ephemeral)
//   relay-user = relay          account of the port-relay service (on the control port) used by the
//   relay-password = relay      Portrelay stand-in
//   name-port = 0               TCP name service on 127.0.0.1 (0: ephemeral; see server/nameservice.h)
//   p2p-port = 0                P2P server (p2psimserver.h) on 127.0.0.1 (0: ephemeral; without the key: none),
//   p2p-servers = 2             with p2p-servers addresses, the NAT class its clients find (1..5), the keep-alive
//   p2p-nat = 2                 key it requires (empty: any) and the keep-alive interval it hands out
//   p2p-key =
//   p2p-interval = 30
// Each device is a section "[device <name>]" (name: letters, digits, '-', '_', '.'; also its id at the relay):
//   make = rowan                which SDK stand-in speaks to it (rowan, larch, maple, spruce, cedar, ...)
//   address = 127.0.0.1:0       loopback address and TCP port (0: ephemeral); a device may take its own 127.x.y.z
//   user = admin                the one account of the device
//   password = 1234
//   kind = DVR                  DVR, NVR, IPC, HVR, IVR or MVR
//   channels = 4                own (analog) video channels
//   ip-channels = 0             IP channels (streamed like own channels, after them)
//   alarm-inputs = 4
//   alarm-outputs = 1
//   disks = 1
//   device-value = 0
//   type-code = 0               the make's own device type code (login and search answers)
//   first-channel = 1           first own channel in the make's numbering
//   first-ip-channel = 33       first IP channel in the make's numbering
//   firmware = V2.62.R07
//   type-text = RW-7104
//   serial = RW0001
//   mac = 00:1a:2b:00:00:01
//   ddns-id = <id>              answered by the name service's DDNS query
//   registered-name = <name>    answered by the name service's look-up by name
//   fps = 25                    frame rate of both streams
//   gop = 25                    frames from key frame to key frame
//   loop = 50                   frames encoded once and looped
//   main-size = 352x288
//   sub-size = 176x144
//   send-stamps = 0             1: every live video frame carries its send time (see devsimproto.h)
//   encode-ahead = 0            1: the main streams of all channels are encoded before devsim is ready (in
//                               parallel), so that no stream start waits for its channel's encoding
//   channel-name = <channel> <text>                          (repeatable; default "CH<n+1>")
//   config = <key> <channel> hex:<hex digits> | text:<text> | zero:<bytes>   (repeatable)
//   preset = <channel> <number> a preset the channel holds from the start (repeatable; number 1..255)
//   p2p-id = <id>               the device is also reached through the P2P tunnel under this id (devsim-p2ppeer)
//   p2p-version = 40            protocol version of its P2P side (35: datagram messages, 36 and up: a stream)
//   record = <channel> <type> <yyyy-MM-ddTHH:mm:ss> <seconds> <bytes> [<file name>]   (repeatable; type: 1 alarm,
//            2 motion, 3 scheduled, 4 manual)
//   picture = <channel> <yyyy-MM-ddTHH:mm:ss> [<file name>]   (repeatable; a JPEG of the channel's pattern)
// See examples/demo.conf.
#ifndef DEVSIMCONFIG_H
#define DEVSIMCONFIG_H

#include "p2psimserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

struct DevsimRecord {
    int channel = 0;
    int type = 3;
    QDateTime start;
    int seconds = 0;
    int size = 0;
    QString name;
};

struct DevsimPicture {
    int channel = 0;
    QDateTime time;
    QString name;
};

struct DevsimDeviceConfig {
    QString name;
    QString make = "rowan";
    QString address = "127.0.0.1";
    int port = 0;
    QString user = "admin";
    QString password;
    QString kind = "DVR";
    int channels = 1;
    int ipChannels = 0;
    int alarmInputs = 0;
    int alarmOutputs = 0;
    int disks = 1;
    int deviceValue = 0;
    int typeCode = 0;
    int firstChannel = 1;
    int firstIpChannel = 33;
    QString firmware = "V2.62.R07";
    QString typeText = "RW-DVR";
    QString serial;
    QString mac;
    int fps = 25;
    int gop = 25;
    int loop = 50;
    QSize mainSize = QSize(352, 288);
    QSize subSize = QSize(176, 144);
    bool sendStamps = false;
    bool encodeAhead = false;
    QMap<int, QString> channelNames;
    QMap<int, QSet<int>> presets; // channel -> preset numbers held from the start
    QMap<QPair<QString, int>, QByteArray> config; // (key, channel) -> block
    QList<DevsimRecord> records;
    QString ddnsId;
    QString registeredName;
    QString p2pId;
    int p2pVersion = 40;
    QList<DevsimPicture> pictures;

    int TotalChannels() const { return channels + ipChannels; }
    QString ChannelName(int channel) const
    {
        return channelNames.value(channel, QString("CH%1").arg(channel + 1));
    }
};

struct DevsimConfig {
    int searchPort = 0;
    int controlPort = 0;
    QString relayUser = "relay";
    QString relayPassword = "relay";
    int namePort = 0;
    DevsimP2pConfig p2p;
    QList<DevsimDeviceConfig> devices;

    // Parses the text; on failure returns false with "line N: why" in *error.
    bool Parse(const QString &text, QString *error);
    bool Load(const QString &path, QString *error);
};

#endif // DEVSIMCONFIG_H
