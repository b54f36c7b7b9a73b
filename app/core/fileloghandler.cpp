/*
 * Formats log records and writes them either straight to standard error or through a buffer to a
 * time-stamped file. Publish copies a record's text into the buffer piece by piece and flushes
 * after each piece. Flush writes through WriteBuffer and, on a failure other than a full disk,
 * switches to a new file and tries once more. When the file reaches the size limit, Publish starts
 * another. The replaceable write function is shared by the handlers of the process.
 */
#include "fileloghandler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t kBufferSize = 102400;
CFileLogHandler::WriteFunction g_write = &::write;

} // namespace

const char *LogLevelName(int level)
{
    static const char *const names[] = {"ALL", "FINEST", "FINER", "FINE", "CONFIG", "INFO", "WARNING", "SEVERE", "OFF"};
    return level >= 0 && level <= 8 ? names[level] : "?";
}

std::string CLogHandler::Format(const LogRecord &record, bool verbose)
{
    if (!verbose)
        return record.message + "\n";
    const time_t seconds = static_cast<time_t>(record.seconds);
    struct tm local;
    localtime_r(&seconds, &local);
    char when[64];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M:%S.", &local);
    std::string text = "Logger name: " + record.loggerName;
    text += "\nLevel: ";
    text += LogLevelName(record.level);
    text += "\nTime: ";
    text += when + std::to_string(record.milliseconds);
    text += "\nSequence: " + std::to_string(record.sequence);
    text += "\nSource file: " + record.sourceFile;
    text += "\nSource line: " + std::to_string(record.sourceLine);
    text += "\nMessage: " + record.message + "\n\n";
    return text;
}

void CFileLogHandler::SetWriteFunction(WriteFunction write)
{
    g_write = write ? write : &::write;
}

CFileLogHandler::CFileLogHandler(int level, const std::string &basePath, long long maxSize, bool toStandardError,
                                 bool verbose)
    : m_basePath(basePath)
    , m_toStandardError(toStandardError)
    , m_maxSize(maxSize)
{
    m_level = level;
    m_verbose = verbose;
    if (toStandardError) {
        // The buffer stays empty in this mode: Publish writes directly, and Flush returns -1.
        m_fd = 2;
        return;
    }
    if (level == LogOff)
        return;
    if (MakeFolders())
        OpenFile();
    m_buffer.resize(kBufferSize);
}

CFileLogHandler::~CFileLogHandler()
{
    if (!m_toStandardError)
        CloseFile();
}

bool CFileLogHandler::MakeFolders()
{
    // For "logs/site/run" this makes "logs" and "logs/site"; "run" stays as the start of the file
    // name. EEXIST is accepted because another process may create the folder between stat and
    // mkdir.
    for (size_t i = 0; i < m_basePath.size(); ++i) {
        if ((m_basePath[i] != '/' && m_basePath[i] != '\\') || i == 0)
            continue;
        const std::string folder = m_basePath.substr(0, i);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0)
            continue;
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool CFileLogHandler::OpenFile()
{
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%04d_%02d_%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = m_basePath + stamp + ".log";
    // A file full within the same second would otherwise be opened again.
    for (int n = 2; name == m_fileName; ++n)
        name = m_basePath + stamp + "_" + std::to_string(n) + ".log";
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st;
    // An existing file is appended to, so counting starts at its present size and the limit covers
    // the whole file.
    m_fileSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    m_fd = fd;
    m_fileName = name;
    return true;
}

void CFileLogHandler::CloseFile()
{
    if (m_fd >= 0 && m_fd != 2)
        ::close(m_fd);
    m_fd = -1;
}

int CFileLogHandler::WriteBuffer()
{
    size_t done = 0;
    while (done < m_used) {
        const ssize_t n = g_write(m_fd, m_buffer.data() + done, m_used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes does not set errno, so without this the ENOSPC test below would
            // read a stale value.
            if (n == 0)
                errno = EIO;
            // The unwritten rest stays at the front.
            std::memmove(m_buffer.data(), m_buffer.data() + done, m_used - done);
            // With 100 bytes buffered and 60 written before the failure, the last 40 move to the
            // front and m_used becomes 40, ready for Flush's second try.
            m_used -= done;
            return errno == ENOSPC ? -2 : -1;
        }
        done += static_cast<size_t>(n);
        m_fileSize += n;
    }
    m_used = 0;
    return 0;
}

int CFileLogHandler::Flush()
{
    if (m_fd < 0 || m_buffer.empty())
        return -1;
    int result = WriteBuffer();
    if (result == 0)
        return 0;
    CloseFile();
    // A full disk gets no second try, since the new file would go to the same base path.
    if (result == -2)
        return -2;
    // Another failure: one new file and one more try, then give up rather
    // than reopen and rewrite for ever.
    if (!OpenFile())
        return -1;
    result = WriteBuffer();
    if (result == 0)
        return 0;
    CloseFile();
    return result;
}

void CFileLogHandler::ResizeBuffer(size_t capacity)
{
    capacity = capacity < 3072 ? 3072 : capacity;
    if (capacity == m_buffer.size())
        return;
    // Text still in the buffer is discarded, so flush first if it matters.
    m_buffer.assign(capacity, 0);
    m_used = 0;
}

bool CFileLogHandler::Publish(LogRecord &record)
{
    if (m_level == LogOff || record.level < m_level)
        return true;
    // Only records that pass the level test take a number, so filtered ones leave no gaps.
    record.sequence = m_sequence++;
    const std::string text = Format(record, m_verbose);

    if (m_toStandardError) {
        const ssize_t n = g_write(2, text.data(), text.size());
        return n == static_cast<ssize_t>(text.size());
    }

    size_t done = 0;
    while (done < text.size()) {
        // A successful Flush empties the buffer, so each pass has its full size. With 102400
        // bytes, a text of 250000 goes out as 102400, 102400 and 45200.
        const size_t room = m_buffer.size() - m_used;
        const size_t chunk = std::min(room, text.size() - done);
        std::memcpy(m_buffer.data() + m_used, text.data() + done, chunk);
        m_used += chunk;
        done += chunk;
        if (Flush() != 0) {
            // Without a file the record is dropped.
            m_used = 0;
            return false;
        }
        // Checked after each piece, so a record longer than the buffer can continue in the next
        // file. A limit of 0 or less turns this off.
        if (m_maxSize > 0 && m_fileSize >= m_maxSize) {
            CloseFile();
            OpenFile();
        }
    }
    return true;
}
