#include "xmlfilesave.h"

#include "storedfile.h"

#include "core/replacedowner.h"
#include "core/savelinks.h"
#include "core/saverefusal.h"

#include "storedtext.h"
#include "storemark.h"
#include "xmlreadtext.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using XmlReadText::PastTag;
using XmlReadText::StartsElement;

std::string FolderOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Nesting deeper than this is refused before the parser sees it: TinyXML
// parses (and frees) each element by recursion, so a deep enough file would
// overflow the stack. No stored file comes near it.
const int kMaxXmlDepth = 256;

// The deepest element nesting of the text, scanned the way TinyXML reads it:
// comments, CDATA sections and other "<!"/"<?" nodes hold no elements, quotes
// only count inside a tag after '=', an end tag closes one level. Anything
// else after '<' is counted as an element, so the count errs only upwards.
// Stops counting once past the limit.
bool NestingWithin(const std::string &text, int limit)
{
    const size_t n = text.size();
    int depth = 0;
    size_t i = 0;
    auto skipTo = [&](size_t from, const char *end) {
        const size_t at = text.find(end, from);
        return at == std::string::npos ? n : at + std::strlen(end);
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipTo(i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipTo(i + 9, "]]>");
        } else if (i + 1 < n && (text[i + 1] == '!' || text[i + 1] == '?')) {
            i = skipTo(i + 2, ">");
        } else if (i + 1 < n && text[i + 1] == '/') {
            if (depth > 0)
                --depth;
            i = skipTo(i + 2, ">");
        } else {
            const size_t past = PastTag(text, i + 1);
            if (past == std::string::npos)
                break; // an unfinished tag: the parser refuses it
            if (text[past - 2] != '/' && ++depth > limit)
                return false;
            i = past;
        }
    }
    return true;
}

// The text as the format reads it, to be compared with what the parser
// took of it: the element start tags it holds (outside comments, CDATA
// sections, processing instructions and "<!" nodes), and whether an XML
// declaration in it reads, as the parser reads one, past its end (its first
// "?>"), its quoted values running on into what follows.
struct TextElements
{
    size_t elements = 0;
    bool declarationRunsOn = false;
};

TextElements ScanElements(const std::string &text)
{
    TextElements found;
    const size_t n = text.size();
    auto past = [&](size_t from, const char *end) {
        const size_t at = text.find(end, from);
        return at == std::string::npos ? n : at + std::strlen(end);
    };
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = past(i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = past(i + 9, "]]>");
        } else if (i + 1 < n && text[i + 1] == '?') {
            const size_t end = past(i + 2, "?>");
            if (XmlReadText::IsDeclarationAt(text, i)) {
                const int parsed = platform::XmlDeclarationEnd(QByteArray::fromRawData(text.data(), int(n)), int(i));
                if (parsed < 0 || size_t(parsed) > end)
                    found.declarationRunsOn = true;
            }
            i = end;
        } else if (i + 1 < n && (text[i + 1] == '!' || text[i + 1] == '/')) {
            i = past(i + 2, ">");
        } else if (i + 1 < n && StartsElement(text[i + 1])) {
            ++found.elements;
            i = PastTag(text, i + 1);
            if (i == std::string::npos)
                break;
        } else {
            ++i;
        }
    }
    return found;
}

size_t CountElements(const TiXmlNode *node)
{
    size_t count = 0;
    for (const TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToElement())
            count += 1 + CountElements(child);
    }
    return count;
}

// Parses the text into the document; whether it parsed, and in *whole
// whether the parser took all of it: it went on to the text's end (text at
// the top level stops it there, quietly), read no declaration past its end,
// and made an element of every start tag the text holds (a node it skips
// takes the elements inside it along).
bool ParseText(TiXmlDocument *doc, const std::string &text, TiXmlEncoding encoding, bool *whole)
{
    doc->Clear();
    const char *end = doc->Parse(text.c_str(), nullptr, encoding);
    if (doc->Error()) {
        doc->Clear();
        *whole = false;
        return false;
    }
    // The parser answers no place at all when the text ends right after
    // its last node (it finds no blank to skip there).
    const bool toEnd = !end || end == text.c_str() + text.size();
    const TextElements found = ScanElements(text);
    *whole = toEnd && !found.declarationRunsOn && CountElements(doc) == found.elements;
    return true;
}

// Length of the well-formed UTF-8 character at text[i] that XML 1.0 can
// hold, or 0 when the byte there starts none.
size_t XmlCharLength(const unsigned char *text, size_t i, size_t length)
{
    uint code = 0;
    const size_t n = size_t(platform::Utf8CharLength(text + i, length - i, &code));
    if (n == 0 || code == 0xFFFE || code == 0xFFFF)
        return 0;
    if (code < 0x20 && code != '\t' && code != '\n' && code != '\r')
        return 0;
    return n;
}

bool IsUtf8Name(const std::string &name)
{
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// The encoding the XML declaration at the start of the text names (after a
// byte-order mark and blanks); empty when there is no declaration or it
// names none.
std::string DeclaredEncoding(const std::string &text)
{
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() && std::strchr(" \t\r\n", text[i]))
        ++i;
    if (!XmlReadText::IsDeclarationAt(text, i))
        return std::string();
    const size_t end = text.find("?>", i);
    if (end == std::string::npos)
        return std::string();
    const std::string decl = text.substr(i + 5, end - i - 5);
    size_t at = decl.find("encoding");
    if (at == std::string::npos)
        return std::string();
    at += 8;
    while (at < decl.size() && std::strchr(" \t\r\n", decl[at]))
        ++at;
    if (at >= decl.size() || decl[at] != '=')
        return std::string();
    ++at;
    while (at < decl.size() && std::strchr(" \t\r\n", decl[at]))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return std::string();
    const size_t close = decl.find(decl[at], at + 1);
    if (close == std::string::npos)
        return std::string();
    return decl.substr(at + 1, close - at - 1);
}

// Line ends as TinyXML's own file loading leaves them: CR LF and a lone CR
// become LF.
void NormalizeLineEnds(std::string *text)
{
    if (text->find('\r') == std::string::npos)
        return;
    std::string out;
    out.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c != '\r') {
            out += c;
            continue;
        }
        out += '\n';
        if (i + 1 < text->size() && (*text)[i + 1] == '\n')
            ++i;
    }
    text->swap(out);
}

// Drops what CleanXmlText drops from every attribute, text, comment and
// other node.
void CleanNode(TiXmlNode *node)
{
    auto clean = [](TiXmlBase *item, const std::string &value, auto set) {
        const std::string cleaned = CleanXmlText(value.data(), value.size());
        if (cleaned.size() != value.size())
            set(item, cleaned);
    };
    for (TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlElement *el = child->ToElement()) {
            for (TiXmlAttribute *a = el->FirstAttribute(); a; a = a->Next())
                clean(a, a->ValueStr(), [](TiXmlBase *item, const std::string &v) {
                    static_cast<TiXmlAttribute *>(item)->SetValue(v);
                });
            CleanNode(el);
        } else if (child->ToText() || child->ToComment() || child->ToUnknown()) {
            clean(child, child->ValueStr(), [](TiXmlBase *item, const std::string &v) {
                static_cast<TiXmlNode *>(item)->SetValue(v);
            });
        }
    }
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// A byte-order mark of UTF-16 or UTF-32, either order (UTF-32's little-endian
// one starts as UTF-16's).
bool HasWideMark(const std::string &text)
{
    return text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0
           || text.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
}

// Parses a stored file's decoded text as the stores read it: line ends as
// TinyXML's own loading leaves them, padding after the end dropped, and the
// nodes the parser would misread (XmlReadText::GuardNodes) read as they
// stand, the document type's entities expanded. Whether it parsed; *whole
// as ParseText's, and false as well where the text refers to an entity
// that could not be expanded.
bool ParseStoredText(TiXmlDocument *doc, std::string text, bool *whole)
{
    *whole = false;
    const bool marked = text.compare(0, 3, kUtf8Mark) == 0;
    NormalizeLineEnds(&text);
    XmlReadText::DropEndPadding(&text);
    // A declaration whose value is never closed: the parser takes the rest
    // of the file for that value and reads a document of the declaration
    // alone, which is not the file.
    const size_t first = text.find_first_not_of(" \t\r\n", marked ? 3 : 0);
    const size_t start = XmlReadText::IsDeclarationAt(text, first) ? first : std::string::npos;
    const int declarationEnd =
        start == std::string::npos
            ? -1
            : platform::XmlDeclarationEnd(QByteArray::fromRawData(text.data(), int(text.size())), int(start));
    if (start != std::string::npos && declarationEnd < 0)
        return false;
    const XmlReadText::Guarded guarded = XmlReadText::GuardNodes(text, start, size_t(declarationEnd));
    // A node that never ends: the text is cut there. The parser may take it
    // for one, which the printer then writes as a node that does not read
    // back ("<?" as "<?>").
    if (guarded.unfinished != std::string::npos)
        return false;
    // Entities may nest elements deeper than the file's own text shows.
    if (!guarded.entities.empty() && !NestingWithin(guarded.text, kMaxXmlDepth))
        return false;
    const TiXmlEncoding encoding = marked ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_UTF8;
    bool parsed = ParseText(doc, guarded.text, encoding, whole);
    if (!*whole && start != std::string::npos) {
        // A declaration that runs on past its "?>" takes the elements after
        // it into its values. Read with a plain one in its place, the rest
        // of the file is all there where it then reads whole; else what the
        // first reading took is what could be read.
        const size_t end = guarded.text.find("?>", start);
        if (end != std::string::npos) {
            const std::string plain = guarded.text.substr(0, start) + "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
                                      + guarded.text.substr(end + 2);
            TiXmlDocument again;
            bool againWhole = false;
            if (ParseText(&again, plain, encoding, &againWhole) && againWhole) {
                *doc = again;
                parsed = true;
            }
        }
    }
    if (!parsed)
        return false;
    XmlReadText::RestoreNodes(doc, guarded);
    if (guarded.entitiesUnread)
        *whole = false;
    return true;
}

// The whole text in the one encoding the file is in, as UTF-8
// (platform::ReadStoredText, with the encoding the declaration names). *from
// is how the text was read when that did not keep every byte as a
// character: the encoding decoding changed it from, or UTF-8 for a file
// read as UTF-8 that lost bytes to U+FFFD or named an encoding it is not
// in. Empty when the text is the file's bytes as they are.
std::string DecodeWhole(const std::string &raw, std::string *from)
{
    const platform::StoredText read =
        platform::ReadStoredText(QByteArray::fromStdString(raw), QByteArray::fromStdString(DeclaredEncoding(raw)));
    *from = read.from.toStdString();
    if (read.keepOriginal && from->empty())
        *from = "UTF-8";
    return read.text.toStdString();
}

// Every store writes UTF-8: a document read from another encoding says so.
void UseUtf8Declaration(TiXmlDocument *doc)
{
    TiXmlNode *first = doc->FirstChild();
    TiXmlDeclaration *decl = first ? first->ToDeclaration() : nullptr;
    if (decl && *decl->Encoding() && !IsUtf8Name(decl->Encoding()))
        *decl = TiXmlDeclaration(decl->Version(), "UTF-8", decl->Standalone());
}

// Whether the node is the program's mark (platform::kXmlStoreMark).
bool IsStoreMark(const TiXmlNode *node)
{
    return node->ToComment() && node->ValueStr() == platform::kXmlStoreMarkText;
}

// The document's nodes but its declaration and the program's mark, as the
// printer writes them: what it holds, whatever encoding and byte-order
// mark its file had.
std::string ContentOf(const TiXmlDocument &doc)
{
    std::string out;
    for (const TiXmlNode *node = doc.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToDeclaration() || IsStoreMark(node))
            continue;
        TiXmlPrinter printer;
        node->Accept(&printer);
        out += printer.CStr();
    }
    return out;
}

std::string ReadWhole(const std::string &path, bool *read)
{
    *read = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return std::string();
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
        text.append(chunk, n);
    *read = !std::ferror(fp);
    std::fclose(fp);
    return text;
}

const char kTmpMark[] = ".tmp-";
FileSyncFunction g_sync = &::fsync;
const size_t kTmpSuffix = 6; // mkostemp's XXXXXX

// Whether name[at..] is a temporary name's six letters and digits.
bool TmpLetters(const std::string &name, size_t at)
{
    if (name.size() < at + kTmpSuffix)
        return false;
    for (size_t i = at; i < at + kTmpSuffix; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether the name (in the file's folder) is one a save of the file makes
// and removes: "<file>.tmp-XXXXXX", and what a settings save makes beside
// such a copy (QSettings' "….lock", QSaveFile's "….XXXXXX", the copy a
// read back takes, "….tmp-XXXXXX").
bool IsSaveFileName(const std::string &name, const std::string &prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0 || !TmpLetters(name, prefix.size()))
        return false;
    size_t at = prefix.size() + kTmpSuffix;
    while (at < name.size()) {
        if (name.compare(at, std::string::npos, ".lock") == 0)
            return true;
        if (name.compare(at, 5, kTmpMark) == 0 && TmpLetters(name, at + 5))
            at += 5 + kTmpSuffix;
        else if (name[at] == '.' && TmpLetters(name, at + 1))
            at += 1 + kTmpSuffix;
        else
            return false;
    }
    return true;
}

// Where the printer's text has the line after its declaration: past the
// declaration's end as the parser reads it (a value of a damaged one may
// hold line ends, quotes and "?>") and the line end the printer writes
// after it. npos when the text starts with no declaration that ends.
size_t MarkPlace(const std::string &text)
{
    const int bom = text.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    const int end = platform::XmlDeclarationEnd(QByteArray::fromRawData(text.data(), int(text.size())), bom);
    if (end < 0)
        return std::string::npos;
    return size_t(end) < text.size() && text[size_t(end)] == '\n' ? size_t(end) + 1 : size_t(end);
}

} // namespace

void SetFileSyncFunction(FileSyncFunction sync)
{
    g_sync = sync ? sync : &::fsync;
}

std::string PrintXmlDocument(const TiXmlDocument &doc)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *fp = ::open_memstream(&buffer, &size);
    if (!fp)
        return std::string();
    doc.SaveFile(fp);
    std::fclose(fp);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    // The program's mark, after the declaration the printer writes on its
    // own line (after the byte-order mark it writes first, if any): the
    // document itself never holds it (LoadXmlDocument).
    const TiXmlNode *first = doc.FirstChild();
    size_t at = MarkPlace(text);
    if (!first || !first->ToDeclaration())
        at = text.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    else if (at == std::string::npos)
        at = text.size();
    text.insert(at, std::string(platform::kXmlStoreMark) + "\n");
    return text;
}

bool HoldsPrinted(const std::string &current, const std::string &printed)
{
    if (current == printed)
        return true;
    // The same text but for the mark: an earlier save of the program's, or
    // its first save of a file it read as it is, written again only once
    // something in it changes.
    const std::string mark = std::string(platform::kXmlStoreMark) + "\n";
    size_t at = MarkPlace(printed);
    if (at == std::string::npos || printed.compare(at, mark.size(), mark) != 0)
        at = printed.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    return printed.compare(at, mark.size(), mark) == 0 && current.size() + mark.size() == printed.size()
           && current.compare(0, at, printed, 0, at) == 0
           && current.compare(at, std::string::npos, printed, at + mark.size(), std::string::npos) == 0;
}

bool FileHoldsPrinted(const std::string &path, const std::string &printed)
{
    bool read = false;
    const std::string current = ReadWhole(path, &read);
    return read && HoldsPrinted(current, printed);
}

bool SaveBytesAtomic(const std::string &bytes, const std::string &path)
{
    return SaveBytesAtomic(bytes, path, nullptr);
}

bool SaveBytesAtomic(const std::string &bytes, const std::string &path, struct stat *written)
{
    NoteSaveError(0);
    if (path.empty()) {
        NoteSaveError(ENOENT);
        return false;
    }
    // A link the user made stays one: the text goes to where it leads. A
    // file the user made read-only is never replaced, whatever writes it,
    // nor is a link another user placed followed. The target is judged once,
    // as it is written.
    bool refused = false;
    const std::string target = FollowSaveLinks(path, &refused);
    if (refused || FileReadOnlyForUser(target)) {
        NoteSaveError(kMadeReadOnlyError);
        return false;
    }
    std::string tmpl = target + kTmpMark + "XXXXXX";
    // mkostemp makes the file with mode 0600.
    const int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0) {
        NoteSaveError(errno);
        return false;
    }

    // Each step's errno says why the save was refused (a read-only file
    // system, a full disk, a folder that may not be written).
    int error = WriteAll(fd, bytes) ? 0 : errno;
    // The target's owner and group before its mode (a change of owner may
    // clear mode bits).
    if (!error)
        TakeReplacedOwner(fd, target);
    // The target's own mode, once the text is whole and about to replace it;
    // under User (the link's name or the file's) everything stays
    // owner-only whatever the old file had.
    struct stat st;
    if (!error && !UnderUserFolder(path) && !UnderUserFolder(target) && ::stat(target.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    if (!error && g_sync(fd) != 0)
        error = errno;
    if (!error && written && ::fstat(fd, written) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(tmpl.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(tmpl.c_str());
        NoteSaveError(error);
        return false;
    }
    MakeOwnerOnly(target);
    if (target != path)
        MakeOwnerOnly(path);
    // Through the replaceable sync too, so that a test may hold the save
    // after its rename.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        g_sync(folder);
        ::close(folder);
    }
    return true;
}

bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path)
{
    return ReplaceStoredFile(PrintXmlDocument(doc), path, false);
}

std::string StoredFileEncoding(const std::string &path)
{
    bool read = false;
    const std::string raw = ReadWhole(path, &read);
    std::string from;
    if (read)
        DecodeWhole(raw, &from);
    return from;
}

bool LoadXmlDocument(TiXmlDocument *doc, const std::string &path, std::string *convertedFrom, bool *readWhole,
                     bool salvage)
{
    if (convertedFrom)
        convertedFrom->clear();
    if (readWhole)
        *readWhole = true;
    if (!doc)
        return false;
    doc->Clear();
    if (path.empty())
        return false;
    bool read = false;
    std::string text = ReadWhole(path, &read);
    if (!read)
        return false;

    // One encoding for the whole file, decided before parsing; the parse
    // is then always UTF-8, so that character references read as the
    // characters they name. A UTF-8 file keeps its byte-order mark, which
    // the parser notes and the printer writes again. Only the decoded text
    // is looked at: UTF-16 and UTF-32 write NUL bytes in every character,
    // while a NUL character would end the parse early and quietly drop the
    // rest.
    // Padding after the end (NUL bytes a crash left, DOS end-of-file bytes)
    // is no part of the text, before decoding (NUL bytes would have a
    // declared 16-bit encoding honoured) and after (in 16- or 32-bit text
    // they are characters): what stands before it is read, as a cut is.
    if (!HasWideMark(text))
        XmlReadText::DropEndPadding(&text);
    std::string from;
    text = DecodeWhole(text, &from);
    XmlReadText::DropEndPadding(&text);
    if (text.find('\0') != std::string::npos || !NestingWithin(text, kMaxXmlDepth))
        return false;
    bool whole = true;
    bool parsed = ParseStoredText(doc, text, &whole);
    if (!parsed && salvage) {
        // A list cut short: what comes before the cut, its open elements
        // closed, is what could be read.
        const std::string closed = XmlReadText::CloseCutText(text);
        parsed = !closed.empty() && ParseStoredText(doc, closed, &whole);
        whole = false;
    }
    if (!parsed)
        return false;
    if (readWhole)
        *readWhole = whole;
    CleanNode(doc);
    UseUtf8Declaration(doc);
    // The mark is the printer's to write (PrintXmlDocument), not the
    // document's to hold.
    for (TiXmlNode *node = doc->FirstChild(); node;) {
        TiXmlNode *next = node->NextSibling();
        if (IsStoreMark(node))
            doc->RemoveChild(node);
        node = next;
    }
    if (convertedFrom)
        *convertedFrom = from;
    return true;
}

std::string CleanXmlText(const char *text, size_t length)
{
    std::string out;
    if (!text)
        return out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        const size_t n = XmlCharLength(bytes, i, length);
        if (n == 0) {
            ++i;
            continue;
        }
        out.append(text + i, n);
        i += n;
    }
    return out;
}

bool StoredFileExists(const std::string &path)
{
    // Through a link, what the save would write over: a link that leads
    // nowhere loses nothing, the save makes the file it names.
    struct stat st;
    if (path.empty() || ::lstat(SaveTarget(path).c_str(), &st) != 0)
        return false;
    return !(S_ISREG(st.st_mode) && st.st_size == 0);
}

namespace {

int RemoveStaleSaveFilesOf(const std::string &path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = NameOf(path) + kTmpMark;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsSaveFileName(name, prefix))
            continue;
        const std::string full = folder + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int RemoveStaleSaveFiles(const std::string &path)
{
    if (path.empty())
        return 0;
    // A save through a link writes its temporary files beside the target.
    const std::string target = SaveTarget(path);
    return RemoveStaleSaveFilesOf(path) + (target != path ? RemoveStaleSaveFilesOf(target) : 0);
}

std::string SetStoredFileAside(const std::string &path)
{
    const std::string name = CopyStoredFileAside(path);
    if (!name.empty())
        TellStoredFileSetAside(path, name);
    return name;
}

namespace {

// The encoding's name as a part of a file name: letters, digits, '-' and
// '_', lower case.
std::string KindName(const std::string &kind)
{
    std::string out;
    for (const char c : kind) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out.empty() ? std::string("bad") : out;
}

// Copies the regular file to a new file of that name (which must not
// exist), with the same times; the mode outside User, owner-only under it.
bool CopyFileBytes(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, std::string(chunk, size_t(n)))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The copy is the original's user's as the original is (a save of
    // root's must not leave him a copy of his own file he cannot read).
    if (ok)
        TakeReplacedOwner(out, st);
    if (ok && !UnderUserFolder(to))
        ::fchmod(out, st.st_mode & 0777);
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

} // namespace

std::string CopyStoredFileAside(const std::string &path, const std::string &kind)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::string();
    const time_t now = ::time(nullptr);
    struct tm local;
    char stamp[32] = {};
    if (::localtime_r(&now, &local))
        ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + "." + KindName(kind) + "-" + stamp;
    std::string name = base;
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = base + "-" + std::to_string(n);
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        if (!CopyFileBytes(path, name))
            return std::string();
    } else if (std::rename(path.c_str(), name.c_str()) != 0) {
        // A folder or a device under the name is never written over by a
        // save; it can only be moved out of the way.
        return std::string();
    }
    MakeOwnerOnly(name);
    SyncFolder(FolderOf(path));
    return name;
}

void TellKeptOriginal(const std::string &path, const KeptOriginal &kept)
{
    if (kept.aside.empty())
        return;
    if (kept.from.empty())
        TellStoredFileSetAside(path, kept.aside);
    else
        TellStoredFileConverted(path, kept.aside, kept.from);
}

bool ReplaceStoredFile(const std::string &bytes, const std::string &path, bool damaged, KeptOriginal *kept)
{
    KeptOriginal own;
    KeptOriginal *keep = kept ? kept : &own;
    *keep = KeptOriginal();
    NoteSaveError(0);
    if (path.empty()) {
        NoteSaveError(ENOENT);
        return false;
    }
    bool read = false;
    const std::string current = ReadWhole(path, &read);
    if (!damaged && read) {
        if (HoldsPrinted(current, bytes))
            return true;
        TiXmlDocument old;
        std::string from;
        bool whole = true;
        if (LoadXmlDocument(&old, path, &from, &whole) && (!from.empty() || !whole)) {
            // The same document in another encoding, or all that could be
            // read of a file the reader did not take whole, is left as it
            // is: it is kept and written only once something is to change.
            TiXmlDocument now;
            bool nowWhole = false;
            if (ParseStoredText(&now, bytes, &nowWhole) && ContentOf(old) == ContentOf(now))
                return true;
            // What the reader left out is the user's all the same: the file
            // is kept as one that did not load.
            if (whole)
                keep->from = from;
            else
                damaged = true;
        }
    }
    if (StoredFileIsReadOnly(path)) {
        NoteSaveError(kMadeReadOnlyError);
        TellStoredFileReadOnly(path);
        return false;
    }
    if ((damaged && StoredFileExists(path)) || !keep->from.empty()) {
        errno = 0;
        keep->aside = CopyStoredFileAside(path, keep->from.empty() ? std::string("bad") : keep->from);
        if (keep->aside.empty()) {
            NoteSaveError(errno ? errno : EIO);
            return false;
        }
    }
    if (!SaveBytesAtomic(bytes, path)) {
        // The original is still in place and the copy of it goes again;
        // what had to be moved out of the way is moved back. Why the save
        // was refused stays noted.
        struct stat st;
        if (!keep->aside.empty()) {
            if (::lstat(path.c_str(), &st) == 0)
                ::unlink(keep->aside.c_str());
            else
                std::rename(keep->aside.c_str(), path.c_str());
        }
        *keep = KeptOriginal();
        return false;
    }
    ForgetStoredFileReadOnly(path);
    if (!kept)
        TellKeptOriginal(path, own);
    return true;
}
