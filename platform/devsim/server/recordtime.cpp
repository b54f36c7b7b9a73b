#include "recordtime.h"

#include "../devsimproto.h"

#include <cstring>

QByteArray RecordTimeSei(qint64 seconds)
{
    QByteArray sei("\x00\x00\x00\x01\x06\x05", 6);
    sei.append(char(devsim::kRecordTimeSeiPayload));
    sei.append(devsim::kRecordTimeSeiId, 16);
    // Sixteen hexadecimal digits: the payload has no zero byte, so it needs no emulation prevention.
    sei.append(QByteArray::number(quint64(seconds), 16).rightJustified(16, '0'));
    sei.append(char(0x80)); // trailing bits
    return sei;
}

QByteArray WithRecordTime(const QByteArray &accessUnit, qint64 seconds)
{
    // After the last SPS or PPS: find the first NAL unit that is neither.
    int at = 0;
    for (int i = 0; i + 3 < accessUnit.size(); ++i) {
        if (accessUnit[i] != 0 || accessUnit[i + 1] != 0 || accessUnit[i + 2] != 1)
            continue;
        const int type = accessUnit[i + 3] & 0x1F;
        if (type == 7 || type == 8)
            continue;
        at = (i > 0 && accessUnit[i - 1] == 0) ? i - 1 : i;
        break;
    }
    QByteArray out = accessUnit;
    out.insert(at, RecordTimeSei(seconds));
    return out;
}
