#include "inifile.h"

#include "inifiletext.h"

#include <QFile>
#include <QStringList>

namespace {

// The lines of the text, cut at LF, CR LF, LF CR or a lone CR. With
// continuations (as QSettings cuts them), a backslash right before the line
// end (one not itself escaped) joins the next line, both dropped; without,
// a backslash is a character like any other.
QStringList IniLines(const QString &text, bool continuations)
{
    QStringList lines;
    QString line;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (continuations && ch == QLatin1Char('\\') && i + 1 < size) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('\n') || next == QLatin1Char('\r')) {
                ++i;
                if (i + 1 < size && (text.at(i + 1) == QLatin1Char('\n') || text.at(i + 1) == QLatin1Char('\r'))
                    && text.at(i + 1) != next)
                    ++i;
                continue;
            }
            line += ch;
            line += next;
            ++i;
        } else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            if (ch == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines.append(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// The value of a hex digit, -1 for any other character.
int HexDigit(QChar ch)
{
    return QStringLiteral("0123456789abcdef").indexOf(ch, 0, Qt::CaseInsensitive);
}

} // namespace

QString UnescapeIniValue(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('"')))
        return text.section(QLatin1Char('='), 0, 0);
    QString out;
    out.reserve(text.size());
    const int size = text.size();
    bool quoted = false;
    int opened = -1; // where the last opening quote stood in out
    for (int i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            opened = out.size();
            continue;
        }
        if (ch == QLatin1Char('=') && !quoted)
            break;
        if (ch != QLatin1Char('\\') || i + 1 == size) {
            out += ch;
            continue;
        }
        const QChar code = text.at(++i);
        switch (code.unicode()) {
        case 'a': out += QLatin1Char('\a'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'x':
        case 'X': {
            // As many hex digits as follow: QSettings escapes a digit that
            // would otherwise run on.
            uint value = 0;
            bool digits = false;
            while (i + 1 < size && HexDigit(text.at(i + 1)) >= 0) {
                value = ((value << 4) | uint(HexDigit(text.at(++i)))) & 0xFFFFu;
                digits = true;
            }
            if (digits)
                out += QChar(ushort(value));
            break;
        }
        default:
            if (code >= QLatin1Char('0') && code <= QLatin1Char('7')) {
                uint value = uint(code.unicode() - '0');
                while (i + 1 < size && text.at(i + 1) >= QLatin1Char('0') && text.at(i + 1) <= QLatin1Char('7'))
                    value = ((value << 3) | uint(text.at(++i).unicode() - '0')) & 0xFFFFu;
                out += QChar(ushort(value));
            } else if (code == QLatin1Char('"') || code == QLatin1Char('\'') || code == QLatin1Char('?')
                       || code == QLatin1Char('\\')) {
                out += code;
            } else {
                // Any other escape is dropped with its character, as
                // QSettings drops it: of a character beyond ASCII only the
                // first byte goes, the rest read as bytes that are no text.
                int rest = code.unicode() < 0x80 ? 0 : code.unicode() < 0x800 ? 1 : 2;
                if (code.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
                    rest = 3;
                    ++i;
                }
                out += QString(rest, QChar(QChar::ReplacementCharacter));
            }
        }
    }
    // A quote left open at the line's end quotes nothing: it is a
    // character of the value, as written.
    if (quoted)
        out.insert(opened, QLatin1Char('"'));
    return out;
}

CIniFile::CIniFile(const QString &path, Rules rules)
    : m_path(path)
    , m_rules(rules)
{
    Parse();
}

CIniFile::~CIniFile() = default;

QString CIniFile::GetValue(const QString &key) const
{
    return m_values.value(key);
}

void CIniFile::SetValue(const QString &key, const QString &value)
{
    m_values.insert(key, value);
}

void CIniFile::Parse()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const bool settings = m_rules == SettingsRules;
    const QStringList lines = IniLines(DecodeIniText(file.readAll()), settings);
    QString section;
    for (QString line : lines) {
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            line.remove(QLatin1Char('['));
            line.remove(QLatin1Char(']'));
            section = line;
        } else if (line.contains(QLatin1Char('='))) {
            const int equals = line.indexOf(QLatin1Char('='));
            QString value;
            if (settings) {
                value = UnescapeIniValue(line.mid(equals + 1));
                // QSettings doubles a leading '@' that is no type mark of its own.
                if (value.startsWith(QLatin1String("@@")))
                    value.remove(0, 1);
            } else {
                value = line.mid(equals + 1).section(QLatin1Char('='), 0, 0);
            }
            SetValue(section + QLatin1Char('/') + line.left(equals), value);
        }
    }
}
