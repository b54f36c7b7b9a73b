#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

void SyncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path)
{
    if (path.empty())
        return false;

    std::string tmpl = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);

    FILE *fp = ::fdopen(fd, "wb");
    if (!fp) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return false;
    }
    bool ok = doc.SaveFile(fp);
    ok = (std::fflush(fp) == 0) && ok && !std::ferror(fp);
    ok = (::fsync(fd) == 0) && ok;
    ok = (std::fclose(fp) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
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
    if (ok)
        ok = doc->LoadFile(fp);
    std::fclose(fp);
    return ok;
}
