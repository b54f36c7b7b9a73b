#include "inifilecheck.h"

#include "inifiletext.h"
#include "storemark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>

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

bool IsLineBlank(char c)
{
    return c == ' ' || c == '\t';
}

int TextStart(const QByteArray &text)
{
    return text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

// How a key's value (the rest of its line after the '=', every quote on it
// closed before any ';') reads where QSettings would drop more than blanks
// around it: the blanks after a closing quote that more text follows are
// characters of the value, as the program's own reader has always read
// them. *served is the value written as QSettings reads that text (in
// quotes, its escapes as they stand, a comment after it kept), when it
// differs from the value as written. *comment tells whether a ';' starts a
// comment after the value: QSettings reads none of it, and a save drops it.
// A value a backslash joins to the next line is left to QSettings.
void ServeValue(const QByteArray &value, QByteArray *served, bool *comment)
{
    served->clear();
    *comment = false;
    const int size = value.size();
    int i = 0;
    while (i < size && IsLineBlank(value.at(i)))
        ++i;
    QByteArray inner;
    bool quoted = false;
    bool differs = false;
    int keepBlanks = 0; // blanks before this stood in quotes or were escaped
    for (; i < size; ++i) {
        const char ch = value.at(i);
        if (ch == '\\') {
            if (i + 1 == size)
                return; // a continuation
            inner += ch;
            inner += value.at(++i);
            keepBlanks = inner.size(); // an escaped blank stays, as for QSettings
            continue;
        }
        if (ch == '"') {
            quoted = !quoted;
            if (quoted)
                continue;
            keepBlanks = inner.size();
            // QSettings skips the blanks after a closing quote.
            int next = i + 1;
            while (next < size && IsLineBlank(value.at(next)))
                ++next;
            differs = differs || (next > i + 1 && next < size && value.at(next) != ';');
            continue;
        }
        if (ch == ';' && !quoted) {
            *comment = true;
            break;
        }
        inner += ch;
    }
    if (!differs || quoted)
        return;
    // Blanks at the end outside quotes are not part of the value, as for
    // QSettings.
    int end = inner.size();
    while (end > keepBlanks && IsLineBlank(inner.at(end - 1)))
        --end;
    inner.truncate(end);
    *served = '"' + inner + '"' + (*comment ? ' ' + value.mid(i) : QByteArray());
}

// The text as QSettings is given it (IniTextLineByLine); *handEdited tells
// whether a save would change what a line of it says (a value served
// otherwise, or a comment after a value).
QByteArray ServeLines(const QByteArray &text, bool *handEdited)
{
    QByteArray out = text;
    *handEdited = false;
    int pos = TextStart(out);
    int lineStart = 0;
    int lineLen = 0;
    LineQuotes quotes;
    while (NextLine(out, pos, lineStart, lineLen, &quotes)) {
        const bool keyLine = out.at(lineStart) != '[' && quotes.equals >= 0;
        if (quotes.stray >= 0) {
            // In a value QSettings reads \" as the quote; in a key or a
            // section name, %22.
            const bool inValue = keyLine && quotes.equals < quotes.stray;
            out.replace(quotes.stray, 1, inValue ? QByteArrayLiteral("\\\"") : QByteArrayLiteral("%22"));
            pos = lineStart; // the rest of the line may hold more quotes
            continue;
        }
        if (!keyLine)
            continue;
        const int valueStart = quotes.equals + 1;
        int end = valueStart;
        while (end < out.size() && out.at(end) != '\n' && out.at(end) != '\r')
            ++end;
        QByteArray served;
        bool comment = false;
        ServeValue(out.mid(valueStart, end - valueStart), &served, &comment);
        *handEdited = *handEdited || comment;
        if (served.isEmpty())
            continue;
        out.replace(valueStart, end - valueStart, served);
        pos = valueStart + served.size();
    }
    *handEdited = *handEdited || out != text;
    return out;
}

// The text as a save writes it back when nothing in it changed: QSettings
// itself writes the keys it reads of it (the text it is given line by line)
// to a scratch file beside `beside` (owner-only, named as an interrupted
// save's temporary file is, so that a start cleans it up), or in the
// temporary folder. False when no scratch file could be written.
bool TextAsSaved(const QByteArray &text, const QString &beside, QByteArray *saved)
{
    QTemporaryFile file(beside.isEmpty() ? QDir::tempPath() + QStringLiteral("/ini-check-XXXXXX")
                                         : beside + QStringLiteral(".tmp-XXXXXX"));
    if (!file.open() || file.write(IniTextLineByLine(text)) < 0 || !file.flush())
        return false;
    // QSettings remembers what it parsed of a name by its time: every text
    // has one of its own, so that none is taken for an earlier one.
    static std::atomic<qint64> texts{0};
    file.setFileTime(QDateTime::fromSecsSinceEpoch(++texts), QFileDevice::FileModificationTime);
    file.close();
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        UseIniText(settings);
        const QStringList keys = settings.allKeys();
        const auto key = std::find_if(keys.begin(), keys.end(), [](const QString &each) { return !each.isEmpty(); });
        if (key != keys.end()) { // a change that writes the file, every key in it
            settings.setValue(*key, settings.value(*key));
            settings.sync();
            if (settings.status() == QSettings::AccessError) // a format error is the text's, told apart
                return false;
        }
    }
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return false;
    *saved = written.readAll();
    return true;
}

// The lines of a text as they compare: without their line ends and the
// blanks at either end, a key's line without the blanks around its first
// '=' (no reader keeps any of them), blank lines and the program's mark
// (which every save of its writes) left out.
QList<QByteArray> ComparedLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (QByteArray line : QByteArray(text).replace('\r', '\n').split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line == platform::kIniStoreMark)
            continue;
        const int equals = line.indexOf('=');
        if (!line.startsWith('[') && !line.startsWith(';') && !line.startsWith('#') && equals >= 0)
            line = line.left(equals).trimmed() + '=' + line.mid(equals + 1).trimmed();
        lines << line;
    }
    return lines;
}

} // namespace

bool IniTextReads(const QByteArray &bytes)
{
    // Text that is not its bytes (UTF-16, UTF-32, runs in the code page,
    // whose second bytes may be '[' or ']') is judged as it is read, decoded
    // (CIniSettings).
    const IniText read = ReadIniText(bytes);
    const QByteArray decoded = read.decoded ? read.text.toUtf8() : bytes;
    if (decoded.contains('\0'))
        return false;
    // Judged as QSettings is given it: each line one line.
    const QByteArray text = IniTextLineByLine(decoded);
    int pos = TextStart(text);
    int lineStart = 0;
    int lineLen = 0;
    LineQuotes quotes;
    while (NextLine(text, pos, lineStart, lineLen, &quotes)) {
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
    bool handEdited = false;
    return ServeLines(text, &handEdited);
}

bool IniTextHandEdited(const QByteArray &bytes, const QString &beside)
{
    const QByteArray text = ReadIniText(bytes).text.toUtf8();
    QByteArray saved;
    if (!TextAsSaved(text, beside, &saved)) {
        // Without a scratch file: at least the lines read otherwise.
        bool served = false;
        ServeLines(text, &served);
        return served;
    }
    // Any line a save would not write back as it stands (a comment, a line
    // without '=', the first of two equal keys, a value in a form of its
    // own) is kept only in the original.
    QHash<QByteArray, int> written;
    for (const QByteArray &line : ComparedLines(saved))
        ++written[line];
    for (const QByteArray &line : ComparedLines(text)) {
        if (written.value(line) == 0)
            return true;
        --written[line];
    }
    return false;
}
