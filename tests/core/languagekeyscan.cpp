/*
 * Collects the translation keys that C++ source text uses. Tokenize() first splits a text into
 * code, with comments blanked and strings replaced by numbered placeholders, and a list of the
 * strings; the other methods run regular expressions over that code and look strings up by number.
 * AddSource() gathers keys from calls to the translate functions and their wrappers, from tables
 * those calls read, and from strings that merely look like keys. Headers have to go through
 * AddHeader() before the sources that include them, or calls to their wrappers are not recognised.
 * Matches() then compares a used key with one from a language file.
 */
#include "languagekeyscan.h"

#include <QRegularExpression>

namespace {

const QString kTranslate = QStringLiteral("Translate");
const QString kTranslateKey = QStringLiteral("TranslateKey");

// Counts letters of any script. Texts without one, such as "--" or "100", are not collected as
// keys.
bool HasLetter(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// Returns -1 for anything but a hex digit, a null character included, so callers also use it as
// the test for one.
int HexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// The bytes of one literal's body (between the quotes), escapes resolved.
QByteArray DecodeLiteral(const QString &body)
{
    // Built as bytes because one character can be spelled by several escapes: \xe4\xb8\xad is
    // three bytes here and a single character once the caller reads them as UTF-8.
    QByteArray out;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += QString(c).toUtf8();
            continue;
        }
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (i + 1 < body.size() && HexValue(body.at(i + 1)) >= 0 && digits < 2) {
                value = value * 16 + HexValue(body.at(++i));
                ++digits;
            }
            out += char(value);
            break;
        }
        case 'u': {
            int value = 0;
            for (int d = 0; d < 4 && i + 1 < body.size() && HexValue(body.at(i + 1)) >= 0; ++d)
                value = value * 16 + HexValue(body.at(++i));
            out += QString(QChar(value)).toUtf8();
            break;
        }
        default:
            if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                // Up to three octal digits, the first already read: \101 gives 1, then 8, then 65,
                // which is 'A'.
                int value = e.unicode() - '0';
                for (int d = 0; d < 2 && i + 1 < body.size() && body.at(i + 1) >= QLatin1Char('0')
                                && body.at(i + 1) <= QLatin1Char('7');
                     ++d)
                    value = value * 8 + (body.at(++i).unicode() - '0');
                out += char(value);
            } else {
                // Covers escaped quotes and backslashes, which stand for themselves.
                out += QString(e).toUtf8();
            }
        }
    }
    return out;
}

} // namespace

// Goes through the text once. For example, Translate("A.b") becomes Translate("L0") in the code,
// with A.b as literal 0. Brackets, quotes and comment marks inside strings therefore cannot
// mislead the patterns that run over the code.
CLanguageKeyScan::Tokens CLanguageKeyScan::Tokenize(const QString &text)
{
    Tokens t;
    int lastLiteralEnd = -1; // where the code stood after the last literal's placeholder
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            // Stops on the newline, which the loop's own step then skips, so it is added to the
            // code by hand.
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            t.code += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            t.code += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A digit separator (1'000) is no character literal.
            const QChar before = i > 0 ? text.at(i - 1) : QChar();
            if (before.isLetterOrNumber() && HexValue(next) >= 0) {
                t.code += c;
                continue;
            }
            // The content is dropped, so a quote or bracket such as '"' or '{' cannot open a
            // string or upset the bracket count. A backslash skips the character after it, so '\''
            // does not end early.
            int j = i + 1;
            while (j < n && text.at(j) != QLatin1Char('\'')) {
                if (text.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            t.code += QLatin1String("' '");
            i = j;
            continue;
        }
        if (c != QLatin1Char('"')) {
            t.code += c;
            continue;
        }
        QString body;
        int j = i + 1;
        // In a raw string the text between the quote and the first parenthesis is the delimiter:
        // R"x(a)x" ends only at )x".
        if (i > 0 && text.at(i - 1) == QLatin1Char('R')) {
            const int open = text.indexOf(QLatin1Char('('), j);
            const QString delimiter = text.mid(j, open - j);
            const int close = text.indexOf(QLatin1Char(')') + delimiter + QLatin1Char('"'), open);
            // Backslashes are doubled because DecodeLiteral() resolves escapes, while a raw string
            // has none; each pair comes back as one.
            body = text.mid(open + 1, close - open - 1).replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            j = close < 0 ? n : close + delimiter.size() + 1;
        } else {
            // Also stops at a newline, so a stray quote cannot swallow the rest of the text. An
            // escape is copied as a pair, so \" does not end the string.
            while (j < n && text.at(j) != QLatin1Char('"') && text.at(j) != QLatin1Char('\n')) {
                if (text.at(j) == QLatin1Char('\\'))
                    body += text.at(j++);
                if (j < n)
                    body += text.at(j++);
            }
        }
        // Stands on the closing quote, which the loop's step then passes.
        i = j;
        const QString value = QString::fromUtf8(DecodeLiteral(body));
        // "a" "b" is one literal.
        int k = t.code.size() - 1;
        while (k >= 0 && t.code.at(k).isSpace())
            --k;
        // True when only white space has followed the last placeholder. Comments have become white
        // space by now, so strings with a comment between them are joined too.
        if (lastLiteralEnd >= 0 && k + 1 == lastLiteralEnd) {
            t.literals.last() += value;
            continue;
        }
        // The number is the string's index in literals. A joined string adds no entry, so the two
        // stay in step.
        t.code += QStringLiteral("\"L%1\"").arg(t.literals.size());
        t.literals << value;
        lastLiteralEnd = t.code.size();
    }
    return t;
}

// Expects open to be the position of an opening bracket and returns that of its partner, counting
// nested ones: from the first bracket of "(a(b)c)" it returns 6. It gives -1 when the text ends
// first, and callers then take everything up to the end.
int CLanguageKeyScan::MatchingClose(const QString &code, int open, QChar openChar, QChar closeChar)
{
    int depth = 0;
    for (int i = open; i < code.size(); ++i) {
        if (code.at(i) == openChar)
            ++depth;
        else if (code.at(i) == closeChar && --depth == 0)
            return i;
    }
    return -1;
}

// Finds wrappers: functions with a single text parameter whose body hands that parameter to
// Translate or TranslateKey. For QString Tr(const char *key) { return Translate(key); } the result
// holds Tr, and calls to Tr then count as translate calls.
QSet<QString> CLanguageKeyScan::TranslatingFunctions(const Tokens &t)
{
    static const QRegularExpression definition(QStringLiteral(
        "\\b(\\w+)\\s*\\(\\s*(?:const\\s+)?(?:char\\s*\\*|QString\\s*&|QLatin1String|QString|QByteArray\\s*&)\\s*(\\w+)"
        "\\s*\\)\\s*(?:const\\s*)?\\{"));
    // The name part of the pattern takes any word, so keywords followed by a parenthesis have to
    // be kept out.
    static const QSet<QString> keywords = {QStringLiteral("if"), QStringLiteral("for"), QStringLiteral("while"),
                                           QStringLiteral("switch"), QStringLiteral("return")};
    QSet<QString> functions;
    for (auto it = definition.globalMatch(t.code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The pattern ends with the opening brace, so the last matched character is where the body
        // begins.
        const int open = m.capturedEnd() - 1;
        const int close = MatchingClose(t.code, open, QLatin1Char('{'), QLatin1Char('}'));
        const QString body = t.code.mid(open, close < 0 ? -1 : close - open);
        // Not crossing a semicolon keeps the call and the parameter within one statement.
        const QRegularExpression usesParameter(QStringLiteral("\\bTranslate(?:Key)?\\s*\\([^;]*\\b%1\\b")
                                                   .arg(QRegularExpression::escape(m.captured(2))));
        if (!keywords.contains(m.captured(1)) && body.contains(usesParameter))
            functions.insert(m.captured(1));
    }
    return functions;
}

// Peels string wrappers from the outside in, one per round: QString(QLatin1String(name)) becomes
// QLatin1String(name) and then name.
QString CLanguageKeyScan::StripKnownWrappers(QString argument)
{
    static const QRegularExpression wrapper(QStringLiteral(
        "^(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|QString)\\s*\\((.*)\\)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    argument = argument.trimmed();
    for (QRegularExpressionMatch m = wrapper.match(argument); m.hasMatch(); m = wrapper.match(argument))
        argument = m.captured(1).trimmed();
    return argument;
}

// Gathers the strings a variable can stand for: those in an array of that name, or in the braced
// list a range loop runs it over. If the loop runs over a named table, that name is looked up in
// turn: with for (auto k : kKeys), a search for k goes on to the array kKeys. Names are matched
// across the whole text, without regard to scope.
QStringList CLanguageKeyScan::LiteralsOfTable(const Tokens &t, const QString &name, int depth) const
{
    QStringList found;
    // Allows two further lookups after the first, and ends loops whose variable has the same name
    // as their table.
    if (depth > 2)
        return found;
    const QString n = QRegularExpression::escape(name);
    const QRegularExpression array(QStringLiteral("\\b%1\\s*\\[[^\\]]*\\]\\s*(?:\\[[^\\]]*\\]\\s*)?=\\s*\\{").arg(n));
    const QRegularExpression bracedLoop(QStringLiteral("\\bfor\\s*\\([^;{}]*?\\b%1\\s*:\\s*\\{").arg(n));
    const QRegularExpression namedLoop(QStringLiteral("\\bfor\\s*\\([^;{}]*?\\b%1\\s*:\\s*(\\w+)\\s*\\)").arg(n));
    static const QRegularExpression placeholder(QStringLiteral("\"L(\\d+)\""));
    for (const QRegularExpression *re : {&array, &bracedLoop}) {
        for (auto it = re->globalMatch(t.code); it.hasNext();) {
            const int open = it.next().capturedEnd() - 1;
            const int close = MatchingClose(t.code, open, QLatin1Char('{'), QLatin1Char('}'));
            // Takes nested braces along, so for a table of structures the strings of every field
            // are found.
            const QString list = t.code.mid(open, close < 0 ? -1 : close - open);
            for (auto lit = placeholder.globalMatch(list); lit.hasNext();)
                found << t.literals.at(lit.next().captured(1).toInt());
        }
    }
    for (auto it = namedLoop.globalMatch(t.code); it.hasNext();)
        found << LiteralsOfTable(t, it.next().captured(1), depth + 1);
    return found;
}

// A key has the form section, dot, text, where the section is letters only and known to
// m_sections. If Main is such a section, "Main.Open" passes, while "Main.xml" is taken for a file
// name and "Main.a=b" is refused for its equals sign.
bool CLanguageKeyScan::IsShapedKey(const QString &text) const
{
    static const QRegularExpression shape(QStringLiteral("^([A-Za-z]+)\\.\\S"));
    static const QRegularExpression fileName(
        QStringLiteral("\\.(xml|ini|conf|info|png|bmp|jpg|jpeg|gif|ico|qss|css|txt|log|db|dat|so|dll|exe|avi|mp4)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(text);
    return m.hasMatch() && m_sections.contains(m.captured(1)) && !text.contains(QLatin1Char('\n'))
           && !text.contains(QLatin1Char('=')) && !text.contains(fileName);
}

void CLanguageKeyScan::AddKey(const QString &key, const QString &file)
{
    if (!HasLetter(key))
        return;
    // Creates the entry on first use; a file is listed once per key, however often it uses it.
    QStringList &files = m_keys[key];
    if (!files.contains(file))
        files << file;
}

// Wrappers are stored under the bare file name, because an include may spell the path differently.
// Two headers with the same file name therefore share one entry, and the later one replaces the
// earlier. The header is scanned as a source as well.
void CLanguageKeyScan::AddHeader(const QString &name, const QString &text)
{
    const Tokens t = Tokenize(text);
    const QSet<QString> functions = TranslatingFunctions(t);
    if (!functions.isEmpty())
        m_headerFunctions[name.section(QLatin1Char('/'), -1)] = functions;
    AddSource(name, text);
}

void CLanguageKeyScan::AddSource(const QString &name, const QString &text)
{
    const Tokens t = Tokenize(text);
    QSet<QString> functions = TranslatingFunctions(t);
    static const QRegularExpression include(QStringLiteral("#\\s*include\\s*\"L(\\d+)\""));
    // Sees only includes in quotes, since those in angle brackets leave no placeholder. Wrappers
    // come from the headers named here, not from headers those include in turn.
    for (auto it = include.globalMatch(t.code); it.hasNext();) {
        const QString header = t.literals.at(it.next().captured(1).toInt()).section(QLatin1Char('/'), -1);
        functions += m_headerFunctions.value(header);
    }
    functions << kTranslate << kTranslateKey;

    static const QRegularExpression placeholder(QStringLiteral("\"L(\\d+)\""));
    static const QRegularExpression tableName(
        QStringLiteral("^(\\w+)\\s*(?:\\[[^\\]]*\\])?\\s*(?:(?:\\.|->)\\s*\\w+)?$"));
    for (const QString &function : qAsConst(functions)) {
        const QRegularExpression call(QStringLiteral("(\\.|->)?\\s*\\b%1\\s*\\(").arg(function));
        // The two base functions count as member calls too, unlike the wrappers.
        const bool own = function == kTranslate || function == kTranslateKey;
        for (auto it = call.globalMatch(t.code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A member call of the same name (tip.ShowTip) is another function.
            if (!own && !m.captured(1).isEmpty())
                continue;
            const int open = m.capturedEnd() - 1;
            const int close = MatchingClose(t.code, open, QLatin1Char('('), QLatin1Char(')'));
            QString argument = t.code.mid(open + 1, close < 0 ? -1 : close - open - 1);
            // Only the first argument is the key; what .arg() fills in is not.
            int cut = argument.indexOf(QLatin1String(".arg("));
            // Looks for the first comma outside all brackets: in Pick(a, b), c it is the second
            // one. Setting cut also ends the loop. Cutting at .arg( can leave a bracket open,
            // which does no harm to the placeholder search below.
            for (int depth = 0, i = 0; i < argument.size() && (cut < 0 || i < cut); ++i) {
                const QChar c = argument.at(i);
                if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
                    ++depth;
                else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'))
                    --depth;
                else if (c == QLatin1Char(',') && depth == 0)
                    cut = i;
            }
            if (cut >= 0)
                argument.truncate(cut);
            bool literal = false;
            // Takes every string in the argument, so both branches of on ? "A.x" : "A.y" are
            // counted.
            for (auto lit = placeholder.globalMatch(argument); lit.hasNext();) {
                AddKey(t.literals.at(lit.next().captured(1).toInt()), name);
                literal = true;
            }
            if (literal)
                continue;
            // With no string in the argument, it may be a variable or a table element: name,
            // name[i], name.field and name[i].field all lead to name. Other expressions yield no
            // key here.
            const QRegularExpressionMatch table = tableName.match(StripKnownWrappers(argument));
            if (table.hasMatch())
                for (const QString &key : LiteralsOfTable(t, table.captured(1), 0))
                    AddKey(key, name);
        }
    }
    for (const QString &literal : t.literals) {
        if (!HasLetter(literal))
            continue;
        // Kept whether or not it looks like a key. One that does also counts as used, which
        // catches keys that reach a translate call by ways the patterns above do not follow.
        m_literals.insert(literal);
        if (IsShapedKey(literal))
            AddKey(literal, name);
    }
}

// Place markers in the used key stand for one or more characters: "Main.Port %1" matches
// "Main.Port 5" and also "Main.Port %1", but not "Main.Port " with nothing after it. A key without
// markers must be equal.
bool CLanguageKeyScan::Matches(const QString &usedKey, const QString &fileKey)
{
    static const QRegularExpression argument(QStringLiteral("%\\d"));
    if (!usedKey.contains(argument))
        return usedKey == fileKey;
    QStringList parts = usedKey.split(argument);
    // Escaped piece by piece, before joining, so that dots and brackets in the key stay literal
    // while the joining .+ keeps its meaning.
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    const QString pattern = parts.join(QLatin1String(".+"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(fileKey).hasMatch();
}
