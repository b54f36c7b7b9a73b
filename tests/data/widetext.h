#ifndef WIDETEXT_H
#define WIDETEXT_H

#include <QByteArray>
#include <QString>
#include <QVector>

// The UTF-8 text as a text editor saves it in "Unicode": UTF-16 or UTF-32
// ("UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"), its byte-order mark
// first.
inline QByteArray WideText(const QByteArray &utf8, const QByteArray &form)
{
    const QString text = QChar(0xFEFF) + QString::fromUtf8(utf8);
    const int unit = form.startsWith("UTF-32") ? 4 : 2;
    const bool bigEndian = form.endsWith("BE");
    QVector<uint> codes;
    if (unit == 4) {
        codes = text.toUcs4();
    } else {
        for (const QChar c : text)
            codes << c.unicode();
    }
    QByteArray out;
    for (const uint code : codes) {
        for (int k = 0; k < unit; ++k)
            out += char((code >> (8 * (bigEndian ? unit - 1 - k : k))) & 0xFF);
    }
    return out;
}

#endif
