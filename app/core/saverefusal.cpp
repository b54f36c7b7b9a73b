#include "saverefusal.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

bool FileMadeReadOnly(const std::string &target)
{
    if (target.empty())
        return false;
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR))
        return false;
    struct statvfs fs;
    return ::statvfs(target.c_str(), &fs) == 0 && !(fs.f_flag & ST_RDONLY);
}

void NoteSaveError(int error)
{
    t_lastSaveError = error;
}

int LastSaveError()
{
    return t_lastSaveError;
}
