#ifndef DECODERBLOCK_H
#define DECODERBLOCK_H

#include "data/deviceinfo.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>

// Fields of command 49's block that the decoder page reads and edits: a channel record per decoder output and its
// tour entries, little-endian.
namespace decoderblock {

enum RecordField { RecEnable = 0, RecLinkMode = 8, RecStayTime = 12, RecCurrent = 16, RecPolicy = 24, RecAvMode = 28,
                   RecCount = 52, RecEntries = 56 };
enum EntryField { EntEnable = 0, EntName = 4, EntAddress = 36, EntPort = 100, EntUser = 104, EntPassword = 136,
                  EntType = 168, EntChannel = 172, EntStream = 176, EntPreset = 180, EntPresetOn = 184,
                  EntTransport = 188 };
enum FieldWidth { NameWidth = 32, AddressWidth = 64, UserWidth = 32, PasswordWidth = 32 };

inline qint32 Int(const unsigned char *p, int offset)
{
    qint32 v;
    std::memcpy(&v, p + offset, sizeof v);
    return qFromLittleEndian(v);
}

inline void SetInt(unsigned char *p, int offset, qint32 value)
{
    const qint32 v = qToLittleEndian(value);
    std::memcpy(p + offset, &v, sizeof v);
}

// A text field read to its width at most: an unterminated field never reads into the next one.
inline QByteArray Field(const unsigned char *p, int offset, int width)
{
    const char *text = reinterpret_cast<const char *>(p + offset);
    return QByteArray(text, int(strnlen(text, size_t(width))));
}

// Writes the text cut to the field's width less one (on a UTF-8 character boundary), NUL-terminated, the rest of
// the field cleared.
inline void SetField(unsigned char *p, int offset, int width, const QByteArray &text)
{
    DEVICE_INFO::SetText(reinterpret_cast<char *>(p + offset), size_t(width), text.constData());
}

} // namespace decoderblock

#endif
