#include "replacedowner.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::string FolderOf(const std::string &path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string::size_type slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// The owner and group the folder of the path gives what root makes in it;
// false when it is root's own (or cannot be read): nothing to give.
bool FolderOwnerOf(const std::string &path, uid_t *uid, gid_t *gid)
{
    struct stat folder;
    if (::stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid == 0)
        return false;
    *uid = folder.st_uid;
    *gid = folder.st_gid;
    return true;
}

// Whether what the descriptor holds is root's own making: root's, a folder or
// a regular file with one name.
bool MadeByRoot(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_uid == 0
           && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1));
}

} // namespace

void TakeReplacedOwner(int fd, const struct stat &replaced)
{
    struct stat now;
    if (::fstat(fd, &now) != 0 || (now.st_uid == replaced.st_uid && now.st_gid == replaced.st_gid))
        return;
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) == 0 || now.st_uid == replaced.st_uid)
        return;
    // Another user's file: an ordinary user may give a file of his only a
    // group he belongs to.
    if (now.st_gid != replaced.st_gid)
        ::fchown(fd, uid_t(-1), replaced.st_gid);
}

void TakeReplacedOwner(int fd, const std::string &target)
{
    if (target.empty())
        return;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            TakeReplacedOwner(fd, st);
    } else if (errno == ENOENT) {
        TakeFolderOwner(fd, target);
    }
}

void TakeFolderOwner(int fd, const std::string &path)
{
    uid_t uid;
    gid_t gid;
    if (::geteuid() != 0 || fd < 0 || !MadeByRoot(fd) || !FolderOwnerOf(path, &uid, &gid))
        return;
    ::fchown(fd, uid, gid);
}

void GiveToFolderOwner(const std::string &path)
{
    if (::geteuid() != 0 || path.empty())
        return;
    // A path descriptor: nothing is opened for reading (a device or a pipe
    // put there is never touched), and a link is not followed.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    uid_t uid;
    gid_t gid;
    if (MadeByRoot(fd) && FolderOwnerOf(path, &uid, &gid))
        ::fchownat(fd, "", uid, gid, AT_EMPTY_PATH);
    ::close(fd);
}

bool MakeFolders(const std::string &folder)
{
    if (folder.empty())
        return false;
    std::vector<std::string> missing;
    struct stat st;
    for (std::string at = folder; ::stat(at.c_str(), &st) != 0; at = FolderOf(at)) {
        if (errno != ENOENT || at == "/" || at == ".")
            return false;
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0)
            GiveToFolderOwner(*it);
        else if (errno != EEXIST)
            return false;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
