#ifndef WIDETEXT_H
#define WIDETEXT_H

#include <QByteArray>
#include <QString>
#include <QVector>

// The text as an editor saves it in UTF-16 or UTF-32 ("UTF-16LE",
// "UTF-16BE", "UTF-32LE", "UTF-32BE"): its byte-order mark, then every
// code point. Built by hand: Qt's UTF-32 codec writes a character beyond
// U+FFFF with a unit too many, and its codecs add a mark of their own.
inline QByteArray WideText(const QString &text, const QByteArray &encoding)
{
    const int width = encoding.startsWith("UTF-32") ? 4 : 2;
    const bool bigEndian = encoding.endsWith("BE");
    QVector<uint> units;
    units << 0xFEFF;
    if (width == 4) {
        units += text.toUcs4();
    } else {
        for (const QChar ch : text)
            units << ch.unicode();
    }
    QByteArray bytes;
    for (const uint unit : units) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes += char((unit >> shift) & 0xFF);
        }
    }
    return bytes;
}

// The same for text given as UTF-8 bytes.
inline QByteArray WideText(const QByteArray &utf8, const QByteArray &encoding)
{
    return WideText(QString::fromUtf8(utf8), encoding);
}

#endif
