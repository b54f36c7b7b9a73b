// The pictures of a simulated device's catalogue: a JPEG of the channel's test pattern, made at first use.
#ifndef SIMPICTURES_H
#define SIMPICTURES_H

#include <QByteArray>
#include <QString>

class CSimDevice;

// The JPEG of a channel's pattern (the device's main size); empty with *error set when no JPEG encoder is there.
QByteArray PatternJpeg(int width, int height, unsigned seed, QString *error);
// The device's picture of a channel, made once and kept.
const QByteArray &ChannelPicture(CSimDevice *device, int channel);

#endif // SIMPICTURES_H
