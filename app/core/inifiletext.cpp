#include "inifiletext.h"

#include "codepage.h"

#include <QFile>
#include <QSettings>
#include <QTextCodec>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool ValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The byte-order mark's codec other than UTF-8's, or null.
QTextCodec *OtherUnicodeCodec(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, utf8);
    return codec == utf8 ? nullptr : codec;
}

QTextCodec *CodePageCodec()
{
    QTextCodec *codec = QTextCodec::codecForName(platform::SystemCodePage());
    // GB18030 reads every GBK and GB2312 byte pair.
    return codec ? codec : QTextCodec::codecForName("GB18030");
}

} // namespace

bool IsCodePageIniText(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Mark) || OtherUnicodeCodec(bytes))
        return false;
    return !ValidUtf8(bytes);
}

bool IsWideIniText(const QByteArray &bytes)
{
    return !bytes.startsWith(kUtf8Mark) && OtherUnicodeCodec(bytes);
}

QByteArray IniTextEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Mark))
        return QByteArray();
    if (QTextCodec *codec = OtherUnicodeCodec(bytes))
        return codec->name();
    return IsCodePageIniText(bytes) ? CodePageCodec()->name() : QByteArray();
}

QString DecodeIniText(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Mark))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (QTextCodec *codec = OtherUnicodeCodec(bytes)) {
        QString text = codec->toUnicode(bytes);
        if (text.startsWith(QChar(QChar::ByteOrderMark)))
            text.remove(0, 1);
        return text;
    }
    if (IsCodePageIniText(bytes))
        return CodePageCodec()->toUnicode(bytes);
    return QString::fromUtf8(bytes);
}

void UseIniText(QSettings &settings)
{
    QFile file(settings.fileName());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    settings.setIniCodec(IsCodePageIniText(bytes) ? CodePageCodec() : QTextCodec::codecForName("UTF-8"));
}
