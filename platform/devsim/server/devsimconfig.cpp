/*
 * Reads the simulator's text configuration into a DevsimConfig. Load fetches the file and hands
 * its text to Parse, which goes through it line by line: keys before the first [device ...] header
 * set global values, and later keys fill in the device opened last. The helpers at the top turn
 * value text into numbers, sizes and byte blocks and report bad input by returning false. The
 * first bad line ends the parse with an error that names it.
 */
#include "devsimconfig.h"

#include "../devsimproto.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Both limits are inclusive, and out is written only on success, so a refused value leaves the
// earlier one in place. Empty text fails too, as toInt finds no number in it.
bool ToInt(const QString &v, int lo, int hi, int *out)
{
    bool ok = false;
    int n = v.trimmed().toInt(&ok);
    if (!ok || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

// Takes width and height around a lower-case x, such as 704x576. Both must be even, so 705x576 is
// refused, and the limits are 16 to 1920 by 16 to 1088.
bool ToSize(const QString &v, QSize *out)
{
    QStringList p = v.trimmed().split('x');
    int w = 0, h = 0;
    if (p.size() != 2 || !ToInt(p[0], 16, 1920, &w) || !ToInt(p[1], 16, 1088, &h) || w % 2 || h % 2)
        return false;
    *out = QSize(w, h);
    return true;
}

// The prefix selects how the bytes are given: hex: as digit pairs, text: as UTF-8, zero: as a
// count of zero bytes up to 1048576. So hex:0aff gives two bytes and zero:16 gives sixteen. A
// value without one of these prefixes is refused.
bool ToBlock(const QString &v, QByteArray *out)
{
    if (v.startsWith("hex:")) {
        QByteArray hex = v.mid(4).toLatin1();
        // fromHex skips characters that are not hex digits, so a typing error would silently
        // shorten the block without this check.
        if (hex.size() % 2 || QRegularExpression("^[0-9a-fA-F]*$").match(QString::fromLatin1(hex)).hasMatch() == false)
            return false;
        *out = QByteArray::fromHex(hex);
        return true;
    }
    if (v.startsWith("text:")) {
        *out = v.mid(5).toUtf8();
        return true;
    }
    if (v.startsWith("zero:")) {
        int n = 0;
        if (!ToInt(v.mid(5), 0, 1 << 20, &n))
            return false;
        *out = QByteArray(n, '\0');
        return true;
    }
    return false;
}

} // namespace

// Only the device list is emptied at the start; global values that the text does not mention keep
// what they had. After a false return, devices still holds the entries read up to the bad line.
bool DevsimConfig::Parse(const QString &text, QString *error)
{
    devices.clear();
    DevsimDeviceConfig *dev = nullptr;
    QSet<QString> names;
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Returns false so that a caller can report and leave in one statement. Line numbers in
        // the message count from 1.
        auto fail = [&](const QString &why) {
            if (error)
                *error = QString("line %1: %2").arg(i + 1).arg(why);
            return false;
        };
        // Comment marks count only at the start of a line. Further on they belong to the value, so
        // a password may contain # or ;.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            QRegularExpressionMatch m =
                QRegularExpression("^\\[device\\s+([A-Za-z0-9_.-]+)\\]$").match(line);
            if (!m.hasMatch())
                return fail("expected [device <name>]");
            if (names.contains(m.captured(1)))
                return fail("duplicate device " + m.captured(1));
            names.insert(m.captured(1));
            devices.append(DevsimDeviceConfig());
            // Appending may move the list's elements, so the pointer is taken anew after each
            // append and stays good until the next header.
            dev = &devices.last();
            dev->name = m.captured(1);
            dev->serial = dev->name;
            // Default built from the device's position in the list, counted from 1: the third
            // device ends in 00:03, the 256th in 01:00. The leading 02 marks a locally
            // administered address.
            dev->mac = QString("02:00:00:00:%1:%2")
                           .arg(devices.size() / 256, 2, 16, QChar('0'))
                           .arg(devices.size() % 256, 2, 16, QChar('0'));
            continue;
        }
        // The first equals sign splits the line, so a value may itself contain more of them.
        int eq = line.indexOf('=');
        if (eq <= 0)
            return fail("expected key = value");
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // There is no way back to the global part: once a device is open, a key such as
        // search-port is reported as unknown.
        if (!dev) {
            if (key == "search-port") {
                if (!ToInt(value, 0, 65535, &searchPort))
                    return fail("bad port");
            } else if (key == "control-port") {
                if (!ToInt(value, 0, 65535, &controlPort))
                    return fail("bad port");
            } else if (key == "relay-user") {
                relayUser = value;
            } else if (key == "relay-password") {
                relayPassword = value;
            } else if (key == "name-port") {
                if (!ToInt(value, 0, 65535, &namePort))
                    return fail("bad port");
            } else if (key.startsWith("p2p-")) {
                if (!ParseP2pKey(&p2p, key, value))
                    return fail("bad " + key);
            } else {
                return fail("unknown key " + key);
            }
            continue;
        }
        // Some branches store the value before or without regard to ok. That is enough because the
        // check after the chain fails the whole parse.
        bool ok = true;
        if (key == "p2p-id") {
            dev->p2pId = value;
            ok = !value.isEmpty() && !value.contains(' ') && value.size() < 100;
        } else if (key == "p2p-version") {
            ok = ToInt(value, 1, 1000, &dev->p2pVersion);
        } else if (key == "make") {
            dev->make = value;
        } else if (key == "address") {
            int colon = value.lastIndexOf(':');
            QString host = colon < 0 ? value : value.left(colon);
            if (!devsim::IsLoopbackAddress(host.toStdString()) || host == "localhost")
                return fail("address must be in 127.0.0.0/8");
            dev->address = host;
            // An address without a port sets 0, even if an earlier address line gave one. A colon
            // with nothing after it is an error, since ToInt refuses empty text.
            dev->port = 0;
            if (colon >= 0)
                ok = ToInt(value.mid(colon + 1), 0, 65535, &dev->port);
        } else if (key == "user") {
            dev->user = value;
        } else if (key == "password") {
            dev->password = value;
        } else if (key == "kind") {
            static const QStringList kinds = {"DVR", "NVR", "IPC", "HVR", "IVR", "MVR"};
            ok = kinds.contains(value);
            dev->kind = value;
        } else if (key == "channels") {
            ok = ToInt(value, 0, 64, &dev->channels);
        } else if (key == "ip-channels") {
            ok = ToInt(value, 0, 64, &dev->ipChannels);
        } else if (key == "alarm-inputs") {
            ok = ToInt(value, 0, 64, &dev->alarmInputs);
        } else if (key == "alarm-outputs") {
            ok = ToInt(value, 0, 64, &dev->alarmOutputs);
        } else if (key == "disks") {
            ok = ToInt(value, 0, 64, &dev->disks);
        } else if (key == "device-value") {
            // The range takes in every int except the smallest one.
            ok = ToInt(value, -2147483647, 2147483647, &dev->deviceValue);
        } else if (key == "type-code") {
            ok = ToInt(value, 0, 65535, &dev->typeCode);
        } else if (key == "first-channel") {
            ok = ToInt(value, 0, 255, &dev->firstChannel);
        } else if (key == "first-ip-channel") {
            ok = ToInt(value, 0, 255, &dev->firstIpChannel);
        } else if (key == "firmware") {
            dev->firmware = value;
        } else if (key == "type-text") {
            dev->typeText = value;
        } else if (key == "serial") {
            dev->serial = value;
        } else if (key == "mac") {
            ok = QRegularExpression("^([0-9a-fA-F]{2}:){5}[0-9a-fA-F]{2}$").match(value).hasMatch();
            dev->mac = value.toLower();
        } else if (key == "fps") {
            ok = ToInt(value, 1, 60, &dev->fps);
        } else if (key == "gop") {
            ok = ToInt(value, 1, 250, &dev->gop);
        } else if (key == "loop") {
            ok = ToInt(value, 1, 1000, &dev->loop);
        } else if (key == "main-size") {
            ok = ToSize(value, &dev->mainSize);
        } else if (key == "sub-size") {
            ok = ToSize(value, &dev->subSize);
        } else if (key == "send-stamps") {
            // Switches are written as 0 or 1; words such as true or yes are refused.
            int on = 0;
            ok = ToInt(value, 0, 1, &on);
            dev->sendStamps = on != 0;
        } else if (key == "encode-ahead") {
            int on = 0;
            ok = ToInt(value, 0, 1, &on);
            dev->encodeAhead = on != 0;
        } else if (key == "channel-name") {
            // The first space ends the channel number and the rest is the name, spaces included:
            // "3 Front door" names channel 3. Channels count from 0 here.
            int sp = value.indexOf(' ');
            int ch = 0;
            ok = sp > 0 && ToInt(value.left(sp), 0, 127, &ch);
            if (ok)
                dev->channelNames[ch] = value.mid(sp + 1).trimmed();
        } else if (key == "preset") {
            QStringList p = value.split(' ', Qt::SkipEmptyParts);
            int ch = 0, number = 0;
            ok = p.size() == 2 && ToInt(p[0], 0, 127, &ch) && ToInt(p[1], 1, 255, &number);
            // Each line adds one preset, so a channel with several needs a line for each.
            if (ok)
                dev->presets[ch].insert(number);
        } else if (key == "config") {
            QStringList p = value.split(' ', Qt::SkipEmptyParts);
            int ch = 0;
            QByteArray block;
            // The fields are a name, a channel and a block; -1 is accepted as a channel besides 0
            // to 127.
            ok = p.size() >= 3 && ToInt(p[1], -1, 127, &ch);
            if (ok) {
                // The block is cut from the whole value instead of taken from p[2], which would
                // end "text:a b" at its first space.
                QString spec = value.section(' ', 2, -1, QString::SectionSkipEmpty);
                ok = ToBlock(spec, &block);
            }
            // Name and channel together form the key, so a repeated pair replaces the earlier
            // block.
            if (ok)
                dev->config[qMakePair(p[0], ch)] = block;
        } else if (key == "record") {
            QStringList p = value.split(' ', Qt::SkipEmptyParts);
            DevsimRecord r;
            // Field order is channel, type, start, seconds, size and an optional name. The length
            // may be at most seven days, 604800 seconds; the start is checked separately below.
            ok = p.size() >= 5 && ToInt(p[0], 0, 127, &r.channel) && ToInt(p[1], 0, 255, &r.type) &&
                 ToInt(p[3], 1, 7 * 86400, &r.seconds) && ToInt(p[4], 0, 2147483647, &r.size);
            if (ok) {
                r.start = QDateTime::fromString(p[2], Qt::ISODate);
                ok = r.start.isValid();
                // The default name counts channels from 1, so channel 0 gives a name beginning
                // with ch1_. A given name may contain spaces, but runs of them shrink to one.
                r.name = p.size() > 5 ? p.mid(5).join(' ')
                                      : QString("ch%1_%2.h264").arg(r.channel + 1).arg(r.start.toString("yyyyMMddHHmmss"));
            }
            if (ok)
                dev->records.append(r);
        } else if (key == "ddns-id") {
            dev->ddnsId = value;
        } else if (key == "registered-name") {
            dev->registeredName = value;
        } else if (key == "picture") {
            QStringList p = value.split(' ', Qt::SkipEmptyParts);
            DevsimPicture picture;
            // Like a record but with only channel and time required; anything after them is the
            // name.
            ok = p.size() >= 2 && ToInt(p[0], 0, 127, &picture.channel);
            if (ok) {
                picture.time = QDateTime::fromString(p[1], Qt::ISODate);
                ok = picture.time.isValid();
                picture.name = p.size() > 2 ? p.mid(2).join(' ')
                                            : QString("ch%1_%2.jpg").arg(picture.channel + 1)
                                                  .arg(picture.time.toString("yyyyMMddHHmmss"));
            }
            if (ok)
                dev->pictures.append(picture);
        } else {
            return fail("unknown key " + key);
        }
        if (!ok)
            return fail("bad value for " + key);
    }
    return true;
}

// A file that cannot be opened fails before Parse runs, so the configuration held so far is left
// untouched.
bool DevsimConfig::Load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return Parse(QString::fromUtf8(f.readAll()), error);
}
