#include "inifilereplace.h"

#include "replacedowner.h"
#include "savelinks.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask, read without changing it (umask() would, for every
// thread at once).
mode_t CurrentUmask()
{
    mode_t mask = 022;
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Runs the step (a write or a read at an offset, given what is done) until
// all `size` bytes are moved; a step that moves nothing meets a full disk
// (ENOSPC). False with errno set where a step failed.
template <typename Step>
bool WholeTransfer(size_t size, const Step &step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Whether the file holds exactly the bytes, read back from it.
bool HoldsBytes(int fd, const QByteArray &bytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_size != bytes.size()) {
        errno = ENOSPC; // the disk took only part of the text
        return false;
    }
    QByteArray back(bytes.size(), Qt::Uninitialized);
    const size_t size = size_t(back.size());
    if (!WholeTransfer(size, [&](size_t done) { return ::pread(fd, back.data() + done, size - done, off_t(done)); }))
        return false;
    if (back != bytes) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool IniWriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const size_t size = size_t(bytes.size());
    return WholeTransfer(size, [&](size_t done) { return ::write(fd, data + done, size - done); });
}

QString IniSaveTarget(const QString &path)
{
    return QFile::decodeName(QByteArray::fromStdString(FollowSaveLinks(QFile::encodeName(path).toStdString())));
}

CIniFileReplacement::CIniFileReplacement(const QString &path)
    : m_target(QFile::encodeName(IniSaveTarget(path)))
{
}

CIniFileReplacement::~CIniFileReplacement()
{
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
}

bool CIniFileReplacement::Fail(int error)
{
    m_error = error ? error : EIO;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
    return false;
}

bool CIniFileReplacement::Write(const QByteArray &bytes)
{
    QByteArray name = m_target + ".tmp-XXXXXX";
    // mkostemp makes it 0600: nobody else reads the text while it is written.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    m_temp = name;
    struct stat st;
    const mode_t mode = ::stat(m_target.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    int error = 0;
    // The target's owner and group before its mode (a change of owner may
    // clear mode bits).
    TakeReplacedOwner(fd, m_target.toStdString());
    if (!IniWriteAll(fd, bytes) || !HoldsBytes(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    return error ? Fail(error) : true;
}

bool CIniFileReplacement::Commit()
{
    if (m_temp.isEmpty())
        return Fail(m_error);
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return Fail(errno);
    m_temp.clear();
    return true;
}
