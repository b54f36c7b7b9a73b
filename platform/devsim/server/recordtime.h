#ifndef RECORDTIME_H
#define RECORDTIME_H

#include <QByteArray>
#include <QtGlobal>

// The recording time carried in a playback's pictures (see devsimproto.h): an H.264 SEI message of user data
// with our identifier, put before each access unit's slices.
QByteArray RecordTimeSei(qint64 seconds);
// The access unit with the SEI after its parameter sets (a key picture holds SPS and PPS first).
QByteArray WithRecordTime(const QByteArray &accessUnit, qint64 seconds);

#endif
