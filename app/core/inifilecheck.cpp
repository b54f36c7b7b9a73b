#include "inifilecheck.h"

#include "inifiletext.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next logical line from pos on, as QSettings cuts it: leading blanks
// skipped, comment lines passed over, quotes and backslashes carrying the
// line over a line end. False when nothing is left.
bool NextLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen)
{
    const int size = data.size();
    bool inQuotes = false;
    lineStart = pos;
    while (lineStart < size && IsBlank(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    bool done = false;
    while (i < size && !done) {
        while (i < size && !IsSpecial(data.at(i)))
            ++i;
        if (i == size)
            break;
        const char ch = data.at(i++);
        if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && IsBlank(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        }
        // '=' ends nothing.
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

} // namespace

bool IniTextReads(const QByteArray &bytes)
{
    // Text that is not its bytes (UTF-16, UTF-32, runs in the code page,
    // whose second bytes may be '[' or ']') is judged as it is read, decoded
    // (CIniSettings).
    const IniText read = ReadIniText(bytes);
    const QByteArray text = read.decoded ? read.text.toUtf8() : bytes;
    if (text.contains('\0'))
        return false;
    int pos = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int lineStart = 0;
    int lineLen = 0;
    while (NextLine(text, pos, lineStart, lineLen)) {
        if (text.at(lineStart) != '[')
            continue;
        const int close = text.indexOf(']', lineStart);
        if (close < 0 || close >= lineStart + lineLen)
            return false;
    }
    return true;
}

bool IniFileReads(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return IniTextReads(file.readAll());
}
