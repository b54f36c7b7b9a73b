#include "saverefusal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

thread_local int t_lastSaveError = 0;

} // namespace

SaveRefusal SaveRefusalOf(int error)
{
    switch (error) {
    case 0:
        return SaveRefusal::None;
    case kMadeReadOnlyError:
        return SaveRefusal::MadeReadOnly;
    case EROFS:
        return SaveRefusal::DiskReadOnly;
    case EACCES:
    case EPERM:
        return SaveRefusal::NotPermitted;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return SaveRefusal::NoRoom;
    case EWOULDBLOCK:
        return SaveRefusal::Held;
    default:
        return SaveRefusal::Other;
    }
}

bool FileReadOnlyForUser(const std::string &target)
{
    if (target.empty())
        return false;
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct statvfs fs;
    if (::statvfs(target.c_str(), &fs) != 0 || (fs.f_flag & ST_RDONLY))
        return false;
    if (!(st.st_mode & S_IWUSR))
        return true;
    // The system's own answer for the user the save runs as (its effective
    // ids, ACLs included). EROFS (a file system turned read-only since) is a
    // refusal for a while; any other failure is left to the save itself,
    // which tells it by its errno.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0)
        return false;
    return errno == EACCES || errno == EPERM;
}

void NoteSaveError(int error)
{
    t_lastSaveError = error;
}

int LastSaveError()
{
    return t_lastSaveError;
}
