#include "storemark.h"

namespace platform {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the text at `at` is the line, ended by a line end or the text's end.
bool LineAt(const QByteArray &bytes, int at, const char *line)
{
    const int length = int(qstrlen(line));
    if (bytes.mid(at, length) != line)
        return false;
    return at + length == bytes.size() || bytes.at(at + length) == '\r' || bytes.at(at + length) == '\n';
}

} // namespace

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
    if (bytes.mid(at, 5) == "<?xml") {
        const int end = bytes.indexOf("?>", at);
        if (end < 0)
            return false;
        at = end + 2;
        while (at < bytes.size() && IsBlank(bytes.at(at)))
            ++at;
    }
    return bytes.mid(at, int(qstrlen(kXmlStoreMark))) == kXmlStoreMark;
}

} // namespace platform
