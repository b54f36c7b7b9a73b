#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cerrno>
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
    // The target's own mode, once the text is whole and about to replace it.
    struct stat st;
    if (ok && ::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    ok = ok && g_sync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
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
        char chunk[65536];
        size_t n;
        while (ok && (n = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
            ok = std::memchr(chunk, '\0', n) == nullptr;
        ok = ok && !std::ferror(fp);
        std::rewind(fp);
    }
    if (ok)
        ok = doc->LoadFile(fp);
    std::fclose(fp);
    if (!ok)
        doc->Clear();
    return ok;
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
    return name;
}
