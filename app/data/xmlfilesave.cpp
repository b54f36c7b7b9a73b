#include "xmlfilesave.h"

#include "storedfile.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
            size_t j = i + 1;
            char quote = 0;
            bool afterEquals = false;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '>') {
                    break;
                } else if ((c == '"' || c == '\'') && afterEquals) {
                    quote = c;
                    afterEquals = false;
                } else if (c == '=') {
                    afterEquals = true;
                } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                    afterEquals = false;
                }
            }
            if (j >= n)
                break; // an unfinished tag: the parser refuses it
            if (text[j - 1] != '/' && ++depth > limit)
                return false;
            i = j + 1;
        }
    }
    return true;
}

// Length of the well-formed UTF-8 character at text[i] that XML 1.0 can
// hold, or 0 when the byte there starts none.
size_t XmlCharLength(const unsigned char *text, size_t i, size_t length)
{
    const unsigned char c = text[i];
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    size_t need = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
        need = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        need = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        need = 3, code = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + need >= length)
        return 0;
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char next = text[i + k];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return need + 1;
}

// Drops what CleanXmlText drops from every attribute, text and comment.
void CleanNode(TiXmlNode *node)
{
    for (TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlElement *el = child->ToElement()) {
            for (TiXmlAttribute *a = el->FirstAttribute(); a; a = a->Next()) {
                const std::string &value = a->ValueStr();
                const std::string clean = CleanXmlText(value.data(), value.size());
                if (clean.size() != value.size())
                    a->SetValue(clean);
            }
            CleanNode(el);
        } else if (child->ToText() || child->ToComment()) {
            const std::string &value = child->ValueStr();
            const std::string clean = CleanXmlText(value.data(), value.size());
            if (clean.size() != value.size())
                child->SetValue(clean);
        }
    }
}

const char kTmpMark[] = ".tmp-";
FileSyncFunction g_sync = &::fsync;
const size_t kTmpSuffix = 6; // mkostemp's XXXXXX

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
    return text;
}

bool SaveBytesAtomic(const std::string &bytes, const std::string &path)
{
    if (path.empty())
        return false;

    std::string tmpl = path + kTmpMark + "XXXXXX";
    // mkostemp makes the file with mode 0600.
    const int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, bytes);
    // The target's own mode, once the text is whole and about to replace it;
    // under User everything stays owner-only whatever the old file had.
    struct stat st;
    if (ok && !UnderUserFolder(path) && ::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    ok = ok && g_sync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    MakeOwnerOnly(path);
    SyncFolder(FolderOf(path));
    return true;
}

bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path)
{
    return SaveBytesAtomic(PrintXmlDocument(doc), path);
}

bool LoadXmlDocument(TiXmlDocument *doc, const std::string &path)
{
    if (!doc)
        return false;
    doc->Clear();
    if (path.empty())
        return false;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    struct stat st;
    bool ok = ::fstat(::fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // A NUL byte would end the parse early and quietly drop the rest.
        std::string text;
        char chunk[65536];
        size_t n;
        while (ok && (n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) {
            ok = std::memchr(chunk, '\0', n) == nullptr;
            text.append(chunk, n);
        }
        ok = ok && !std::ferror(fp) && NestingWithin(text, kMaxXmlDepth);
        std::rewind(fp);
    }
    if (ok)
        ok = doc->LoadFile(fp);
    std::fclose(fp);
    if (!ok)
        doc->Clear();
    else
        CleanNode(doc);
    return ok;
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
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    return !(S_ISREG(st.st_mode) && st.st_size == 0);
}

int RemoveStaleSaveFiles(const std::string &path)
{
    if (path.empty())
        return 0;
    const std::string folder = FolderOf(path);
    const std::string prefix = NameOf(path) + kTmpMark;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTmpSuffix || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string full = folder + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::string SetStoredFileAside(const std::string &path)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::string();
    const time_t now = ::time(nullptr);
    struct tm local;
    char stamp[32] = {};
    if (::localtime_r(&now, &local))
        ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bad-" + stamp;
    std::string name = base;
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), name.c_str()) != 0)
        return std::string();
    MakeOwnerOnly(name);
    TellStoredFileSetAside(path, name);
    return name;
}
