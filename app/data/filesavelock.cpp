#include "filesavelock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

FileSaveLock::~FileSaveLock()
{
    if (m_fd < 0)
        return;
    // Removed while held: a copy waiting on this file finds it is no longer
    // the one of that name once it gets it, and takes the new one.
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

FileSaveLock::Result FileSaveLock::Take(const std::string &path, int waitMs)
{
    const std::string name = path + ".lock";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Result::NoLock;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat opened = {};
            struct stat named = {};
            if (::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_ino == named.st_ino
                && opened.st_dev == named.st_dev) {
                m_fd = fd;
                m_path = name;
                return Result::Held;
            }
            // Its holder removed it as we opened it: the next one is the lock.
            ::close(fd);
            if (std::chrono::steady_clock::now() >= until)
                return Result::Busy;
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until)
            return error == EWOULDBLOCK ? Result::Busy : Result::NoLock;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
