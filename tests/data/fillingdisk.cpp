/*
 * Defines write() for the process and charges it against a byte budget when the descriptor's path
 * lies under the armed folder. Arm sets the folder, name prefix and budget, and write() cuts each
 * matching request to what is left. One mutex guards this state and stays held across the real
 * write, so two threads cannot spend the same room.
 */
#include "fillingdisk.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
std::string g_folder; // with a trailing '/'; empty while disarmed
std::string g_name;   // the start of the names written to; empty: every file below
std::atomic<bool> g_armed{false};
qint64 g_room = 0;
qint64 g_written = 0;
bool g_filled = false;

// Goes straight to the system call, since calling write() here would recurse.
ssize_t RealWrite(int fd, const void *data, size_t size)
{
    return ssize_t(::syscall(SYS_write, fd, data, size));
}

bool UnderFolder(int fd, const std::string &folder)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || size_t(n) <= folder.size() || std::strncmp(target, folder.c_str(), folder.size()) != 0)
        return false;
    if (g_name.empty())
        return true;
    const std::string name(target + folder.size(), size_t(n) - folder.size());
    // Only direct children count once a name is set: "Config.ini.lock" matches "Config.ini",
    // "sub/Config.ini" does not.
    return name.find('/') == std::string::npos && name.compare(0, g_name.size(), g_name) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    if (!g_armed.load())
        return RealWrite(fd, data, size);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Disarm may have run between the flag check and the lock, so the folder is checked again.
    if (g_folder.empty() || !UnderFolder(fd, g_folder))
        return RealWrite(fd, data, size);
    const qint64 left = g_room - g_written;
    if (size > 0 && left <= 0) {
        g_filled = true;
        errno = ENOSPC;
        return -1;
    }
    // With room 100 and 90 written, a request for 30 writes 10 and marks the disk filled; the next
    // gets ENOSPC.
    const size_t allowed = size_t(qMin<qint64>(qint64(size), left));
    if (allowed < size)
        g_filled = true;
    const ssize_t n = RealWrite(fd, data, allowed);
    if (n > 0)
        g_written += n;
    return n;
}

namespace FillingDisk {

void Arm(const QString &folder, qint64 room, const QString &name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // As the descriptors' names give it: no link in it.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    g_folder = QFile::encodeName(canonical.isEmpty() ? folder : canonical).toStdString();
    // The slash keeps "/tmp/a" from matching "/tmp/ab/file".
    if (g_folder.empty() || g_folder.back() != '/')
        g_folder += '/';
    g_name = QFile::encodeName(name).toStdString();
    g_room = room;
    g_written = 0;
    g_filled = false;
    g_armed = true;
}

void Disarm()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The counters stay, so Written() and Filled() still answer afterwards.
    g_armed = false;
    g_folder.clear();
}

qint64 Written()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_written;
}

bool Filled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_filled;
}

} // namespace FillingDisk
