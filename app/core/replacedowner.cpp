#include "replacedowner.h"

#include <sys/stat.h>
#include <unistd.h>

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
    struct stat st;
    if (!target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        TakeReplacedOwner(fd, st);
}
