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

// Where a line's quotes went wrong: the quote whose quoted stretch met a
// line end or the end of the text (-1 when none did), and the line's first
// '=' outside quotes before it (-1 when none).
struct LineQuotes
{
    int stray = -1;
    int equals = -1;
};

// The next logical line from pos on, as QSettings cuts it: leading blanks
// skipped, comment lines passed over, quotes and backslashes carrying the
// line over a line end. A quote never written by QSettings (which escapes
// every line end in a value) is one that meets a line end: the line stops
// there, and quotes->stray tells which quote opened it. False when nothing
// is left.
bool NextLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen, LineQuotes *quotes)
{
    const int size = data.size();
    bool inQuotes = false;
    int openQuote = -1;
    *quotes = LineQuotes();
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
            } else {
                if (inQuotes)
                    quotes->stray = openQuote;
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
            openQuote = i - 1;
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
        } else if (ch == '=' && !inQuotes && quotes->equals < 0) {
            quotes->equals = i - 1;
        }
    }
    if (i == size && inQuotes)
        quotes->stray = openQuote; // open at the end of the text
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

int TextStart(const QByteArray &text)
{
    return text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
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
    int pos = TextStart(text);
    int lineStart = 0;
    int lineLen = 0;
    LineQuotes quotes;
    while (NextLine(text, pos, lineStart, lineLen, &quotes)) {
        // QSettings would read the lines after it as part of this one.
        if (quotes.stray >= 0)
            return false;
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

QByteArray IniTextLineByLine(const QByteArray &text)
{
    QByteArray out = text;
    int pos = TextStart(out);
    int lineStart = 0;
    int lineLen = 0;
    LineQuotes quotes;
    while (NextLine(out, pos, lineStart, lineLen, &quotes)) {
        if (quotes.stray < 0)
            continue;
        // In a value QSettings reads \" as the quote; in a key or a section
        // name, %22.
        const bool inValue = out.at(lineStart) != '[' && quotes.equals >= 0 && quotes.equals < quotes.stray;
        out.replace(quotes.stray, 1, inValue ? QByteArrayLiteral("\\\"") : QByteArrayLiteral("%22"));
        pos = lineStart; // the rest of the line may hold more quotes
    }
    return out;
}
