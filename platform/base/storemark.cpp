/*
 * Looks for the program's mark at the head of a store's bytes. HasStoreMark tries the INI line
 * first, then steps over blanks and an XML declaration to compare the XML comment.
 * XmlDeclarationEnd walks the declaration with PastAttribute, whose -1 passes up as "no mark". The
 * helpers share no state, only offsets into the same bytes.
 */
#include "storemark.h"

namespace platform {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Narrower than IsXmlSpace: a vertical tab or form feed before the XML mark hides it.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the text at `at` is the line, ended by a line end or the text's end.
bool LineAt(const QByteArray &bytes, int at, const char *line)
{
    // mid() stops at the text's end, so a text too short compares unequal.
    const int length = int(qstrlen(line));
    if (bytes.mid(at, length) != line)
        return false;
    return at + length == bytes.size() || bytes.at(at + length) == '\r' || bytes.at(at + length) == '\n';
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsNameChar(char c)
{
    // Bytes above 0x7F count whole, so a multi-byte character never splits a name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == '.' || c == ':' || (static_cast<unsigned char>(c) & 0x80);
}

bool StartsWithNoCase(const QByteArray &bytes, int at, const char *word)
{
    const int length = int(qstrlen(word));
    return bytes.size() - at >= length && qstrnicmp(bytes.constData() + at, word, uint(length)) == 0;
}

int SkipSpace(const QByteArray &bytes, int at)
{
    while (at < bytes.size() && IsXmlSpace(bytes.at(at)))
        ++at;
    return at;
}

// Past one attribute of a declaration, name, '=' and value: -1 where the
// parser fails on it.
int PastAttribute(const QByteArray &bytes, int at)
{
    while (at < bytes.size() && IsNameChar(bytes.at(at)))
        ++at;
    at = SkipSpace(bytes, at);
    if (at >= bytes.size() || bytes.at(at) != '=')
        return -1;
    at = SkipSpace(bytes, at + 1);
    if (at >= bytes.size())
        return -1;
    const char quote = bytes.at(at);
    if (quote == '"' || quote == '\'') {
        // A value that is never closed runs to the text's end.
        const int close = bytes.indexOf(quote, at + 1);
        // The text's end makes the caller's loop stop and return -1.
        return close < 0 ? bytes.size() : close + 1;
    }
    while (at < bytes.size() && !IsXmlSpace(bytes.at(at)) && bytes.at(at) != '/' && bytes.at(at) != '>') {
        // A quote inside an unquoted value fails, as in version=1"0".
        if (bytes.at(at) == '"' || bytes.at(at) == '\'')
            return -1;
        ++at;
    }
    return at;
}

} // namespace

int XmlDeclarationEnd(const QByteArray &bytes, int at)
{
    if (!StartsWithNoCase(bytes, at, "<?xml"))
        return -1;
    at += 5;
    while (at < bytes.size()) {
        if (bytes.at(at) == '>')
            return at + 1;
        at = SkipSpace(bytes, at);
        // Only the start of the name is compared; PastAttribute takes the rest of it.
        if (StartsWithNoCase(bytes, at, "version") || StartsWithNoCase(bytes, at, "encoding")
            || StartsWithNoCase(bytes, at, "standalone")) {
            at = PastAttribute(bytes, at);
            if (at < 0)
                return -1;
        } else {
            // Anything else, the closing '?' included, is skipped without regard to quotes: in
            // foo="a>b" the declaration ends at that '>'.
            while (at < bytes.size() && bytes.at(at) != '>' && !IsXmlSpace(bytes.at(at)))
                ++at;
        }
    }
    return -1;
}

const char kXmlStoreMarkText[] = "ORV3 stored text: UTF-8";
const char kXmlStoreMark[] = "<!--ORV3 stored text: UTF-8-->";
const char kIniStoreMark[] = "; ORV3 stored text: UTF-8";

bool HasStoreMark(const QByteArray &bytes)
{
    int at = bytes.startsWith(kByteOrderMark) ? 3 : 0;
    if (LineAt(bytes, at, kIniStoreMark))
        return true;
    // The XML mark: after the declaration, if any, and blanks.
    while (at < bytes.size() && IsBlank(bytes.at(at)))
        ++at;
    if (StartsWithNoCase(bytes, at, "<?xml")) {
        at = XmlDeclarationEnd(bytes, at);
        if (at < 0)
            return false;
        while (at < bytes.size() && IsBlank(bytes.at(at)))
            ++at;
    }
    // Unlike the INI mark, no line end is needed after it, since the comment closes itself.
    return bytes.mid(at, int(qstrlen(kXmlStoreMark))) == kXmlStoreMark;
}

} // namespace platform
