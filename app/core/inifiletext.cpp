#include "inifiletext.h"

#include "storedtext.h"

#include <QSettings>
#include <QTextCodec>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

QTextCodec *Utf8()
{
    return QTextCodec::codecForName("UTF-8");
}

// UTF-8 for QSettings. Its INI writer converts a value one UTF-16 unit at a
// time, without a converter state: the high half of a pair is held (per
// thread, as a write runs on one) until the low half comes in the next
// call. Anything else goes through the plain UTF-8 codec.
class WholeCharUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("x-orv3-ini-utf-8"); }
    // No registered encoding's number: found only through IniTextCodec.
    int mibEnum() const override { return -3106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        return Utf8()->toUnicode(in, length, state);
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        static thread_local QChar held;
        QByteArray out;
        if (!held.isNull()) {
            if (length > 0 && in->isLowSurrogate()) {
                const QChar pair[2] = {held, *in};
                out = Utf8()->fromUnicode(pair, 2);
                ++in;
                --length;
            } else {
                out = Utf8()->fromUnicode(&held, 1); // a half alone, as the plain codec writes it
            }
            held = QChar();
        }
        if (!state && length > 0 && in[length - 1].isHighSurrogate()) {
            held = in[length - 1];
            --length;
        }
        return out + Utf8()->fromUnicode(in, length, state);
    }
};

} // namespace

IniText ReadIniText(const QByteArray &bytes)
{
    const platform::StoredText read = platform::ReadStoredText(bytes);
    IniText ini;
    QByteArray text = read.text;
    if (text.startsWith(kUtf8Mark))
        text.remove(0, 3);
    ini.text = QString::fromUtf8(text.constData(), text.size());
    ini.decoded = read.text != bytes;
    if (!read.keepOriginal && !ini.decoded)
        return ini;
    if (read.from.startsWith("UTF-16") || read.from.startsWith("UTF-32")) {
        // Named by the mark's byte order, as the copy of the original is.
        if (QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr))
            ini.encoding = codec->name();
    }
    if (ini.encoding.isEmpty())
        ini.encoding = read.from.isEmpty() ? QByteArrayLiteral("UTF-8") : read.from;
    return ini;
}

QByteArray IniTextEncoding(const QByteArray &bytes)
{
    return ReadIniText(bytes).encoding;
}

QString DecodeIniText(const QByteArray &bytes)
{
    return ReadIniText(bytes).text;
}

QTextCodec *IniTextCodec()
{
    // Qt keeps every codec made until it ends.
    static QTextCodec *const codec = new WholeCharUtf8Codec;
    return codec;
}

void UseIniText(QSettings &settings)
{
    settings.setIniCodec(IniTextCodec());
}
