#include "codepage.h"

#include "storedtext.h"

#include <QMutex>
#include <QVector>
#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

QMutex g_nameMutex;
QByteArray g_codePage = "CP936";

// iconv descriptors hold shift state, so each conversion opens its own.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter() { if (ok()) iconv_close(m_cd); }
    bool ok() const { return m_cd != (iconv_t)-1; }
    // Converts one whole input; false on any invalid or unconvertible byte.
    bool convert(const char *in, size_t inLen, QByteArray &out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(int(inLen * 4 + 16));
        char *src = const_cast<char *>(in);
        char *dst = out.data();
        size_t srcLeft = inLen, dstLeft = size_t(out.size());
        // The final call without input writes what the converter still
        // holds: a stateful or combining encoding (CP1258, BIG5-HKSCS) keeps
        // the last character back until then.
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == (size_t)-1
            || iconv(m_cd, nullptr, nullptr, &dst, &dstLeft) == (size_t)-1)
            return false;
        out.resize(int(dst - out.data()));
        return true;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray DecoderName(const QByteArray &name)
{
    const QByteArray upper = name.trimmed().toUpper();
    for (const char *family : {"GB2312", "GBK", "CP936", "MS936", "WINDOWS-936", "EUC-CN", "GB_2312-80", "X-GBK"}) {
        if (upper == family)
            return QByteArrayLiteral("GB18030");
    }
    return name.trimmed();
}

QByteArray SystemCodePage()
{
    QMutexLocker lock(&g_nameMutex);
    return g_codePage;
}

void SetSystemCodePage(const QByteArray &iconvName)
{
    QMutexLocker lock(&g_nameMutex);
    g_codePage = iconvName.isEmpty() ? QByteArray("CP936") : iconvName;
}

namespace {

// Whether the code page reads some bytes above 0x7F that are not UTF-8: a
// byte alone, or a lead byte with a trail byte of a double-byte code page.
// UTF-8 itself, and the 7-bit encodings (ISO-2022-JP, ISO-2022-CN, ...),
// read none: every stored byte it would be asked for stays unread.
bool ReadsHighBytes(const QByteArray &name)
{
    Converter from("UTF-8", name.constData());
    if (!from.ok())
        return false;
    QByteArray out;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const int trail : {-1, 0x40, 0x80, 0xA1}) {
            char bytes[2] = {char(lead), char(trail)};
            const int length = trail < 0 ? 1 : 2;
            if (Utf8CharLength(reinterpret_cast<const unsigned char *>(bytes), size_t(length)) == length)
                continue;
            if (from.convert(bytes, size_t(length), out) && !out.isEmpty())
                return true;
        }
    }
    return false;
}

} // namespace

CodePageProblem WhyCodePageUnusable(const QByteArray &iconvName)
{
    const QByteArray name = DecoderName(iconvName);
    Converter to(name.constData(), "UTF-8");
    Converter from("UTF-8", name.constData());
    if (name.isEmpty() || !to.ok() || !from.ok())
        return CodePageProblem::Unknown;
    // Letters and digits as they are, with whatever bytes the encoding adds
    // around them (ISO-2022-KR's header).
    const QByteArray letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray out;
    if (!to.convert(letters.constData(), size_t(letters.size()), out) || !out.contains(letters))
        return CodePageProblem::NotAscii;
    if (!ReadsHighBytes(name))
        return CodePageProblem::ReadsNoOtherBytes;
    QByteArray ascii = "\t\r\n";
    for (char c = ' '; c < '\x7F'; ++c) {
        if (c != '\\' && c != '~')
            ascii += c;
    }
    QByteArray back;
    if (!to.convert(ascii.constData(), size_t(ascii.size()), out) || out != ascii
        || !from.convert(out.constData(), size_t(out.size()), back) || back != ascii)
        return CodePageProblem::SignsChanged;
    return CodePageProblem::None;
}

bool IsUsableCodePage(const QByteArray &iconvName)
{
    return WhyCodePageUnusable(iconvName) == CodePageProblem::None;
}

QByteArray ToSystemCodePage(const QString &text)
{
    const QByteArray cp = SystemCodePage();
    Converter conv(cp.constData(), "UTF-8");
    QByteArray out;
    if (!conv.ok())
        return text.toLatin1();
    const QByteArray utf8 = text.toUtf8();
    if (conv.convert(utf8.constData(), size_t(utf8.size()), out))
        return out;
    // Character by character so that only the ones the page lacks become '?'.
    QByteArray result;
    const QVector<uint> ucs = text.toUcs4();
    for (uint c : ucs) {
        const QByteArray one = QString::fromUcs4(&c, 1).toUtf8();
        QByteArray piece;
        if (conv.convert(one.constData(), size_t(one.size()), piece))
            result += piece;
        else
            result += '?';
    }
    return result;
}

QString FromSystemCodePage(const QByteArray &bytes)
{
    const QByteArray cp = SystemCodePage();
    Converter conv("UTF-8", cp.constData());
    QByteArray out;
    if (!conv.ok())
        return QString::fromLatin1(bytes);
    if (conv.convert(bytes.constData(), size_t(bytes.size()), out))
        return QString::fromUtf8(out);
    QString result;
    int i = 0;
    while (i < bytes.size()) {
        const int len = (uchar(bytes[i]) >= 0x80 && i + 1 < bytes.size()) ? 2 : 1;
        if (conv.convert(bytes.constData() + i, size_t(len), out)) {
            result += QString::fromUtf8(out);
            i += len;
        } else {
            result += QChar(0xFFFD);
            i += 1;
        }
    }
    return result;
}

int UnitToSystemCodePage(ushort unit, char out[2])
{
    const QByteArray bytes = ToSystemCodePage(QString(QChar(unit)));
    if (bytes.isEmpty() || bytes.size() > 2) {
        out[0] = '?';
        return 1;
    }
    out[0] = bytes[0];
    if (bytes.size() == 2)
        out[1] = bytes[1];
    return bytes.size();
}

int SystemCodePageToUnit(const char *bytes, int len, ushort *out)
{
    if (!bytes || len <= 0 || !out)
        return 0;
    const QByteArray cp = SystemCodePage();
    Converter conv("UTF-16LE", cp.constData());
    QByteArray u16;
    if (!conv.ok() || !conv.convert(bytes, size_t(len), u16) || u16.size() < 2)
        return 0;
    *out = ushort(uchar(u16[0]) | (uchar(u16[1]) << 8));
    return 1;
}

bool DecodeToUtf8(const QByteArray &bytes, const QByteArray &iconvName, QByteArray *utf8)
{
    if (!utf8 || iconvName.isEmpty())
        return false;
    Converter conv("UTF-8", iconvName.constData());
    QByteArray out;
    if (!conv.ok() || !conv.convert(bytes.constData(), size_t(bytes.size()), out))
        return false;
    *utf8 = out;
    return true;
}

bool DecodeWholeToUtf8(const QByteArray &bytes, const QByteArray &iconvName, QByteArray *utf8)
{
    if (!utf8 || iconvName.trimmed().isEmpty())
        return false;
    const QByteArray name = DecoderName(iconvName);
    iconv_t cd = iconv_open("UTF-8", name.constData());
    if (cd == (iconv_t)-1)
        return false;
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    char buffer[16384];
    char *src = const_cast<char *>(bytes.constData());
    size_t srcLeft = size_t(bytes.size());
    // Writes what the converter still holds: a combining encoding keeps its
    // last character back until the call without input.
    const auto flush = [&] {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, int(dst - buffer));
    };
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int err = errno;
        out.append(buffer, int(dst - buffer));
        if (r != (size_t)-1 || err == E2BIG)
            continue;
        // An invalid or cut sequence: one byte of it is read otherwise and
        // the rest is decoded again from the next byte, after what the
        // converter held from before it.
        flush();
        const int n = Utf8CharLength(reinterpret_cast<const unsigned char *>(src), srcLeft);
        if (n > 0)
            out.append(src, n);
        else
            out.append("\xEF\xBF\xBD", 3);
        src += n > 0 ? n : 1;
        srcLeft -= size_t(n > 0 ? n : 1);
    }
    flush();
    iconv_close(cd);
    *utf8 = out;
    return true;
}

} // namespace platform
