#ifndef FILELOGHANDLER_H
#define FILELOGHANDLER_H

#include "loghandler.h"

#include <sys/types.h>

#include <string>
#include <vector>

// Writes records to "<base>_YYYY_MM_DD_hh_mm_ss.log" files (the moment each
// is opened, local time), appending, and starts a new file once one has
// reached the maximum size. Or, with the standard-error flag, to stderr.
// Not locked: the logger calls it under its own mutex.
class CFileLogHandler : public CLogHandler
{
public:
    CFileLogHandler(int level, const std::string &basePath, long long maxSize, bool toStandardError, bool verbose);
    ~CFileLogHandler() override;
    CFileLogHandler(const CFileLogHandler &) = delete;
    CFileLogHandler &operator=(const CFileLogHandler &) = delete;

    // False when the text could not be written.
    bool Publish(LogRecord &record) override;

    // Writes the buffer: 0, -1 no file (or giving up after a failure that
    // opening a new file did not cure), -2 the disk is full (the handler
    // then stays without a file).
    int Flush();
    // A new capacity of at least 3072 bytes; the content is dropped.
    void ResizeBuffer(size_t capacity);

    bool HasFile() const { return m_fd >= 0; }
    std::string CurrentFileName() const { return m_fileName; }

    // The write call, replaceable by tests to fake a failing disk.
    using WriteFunction = ssize_t (*)(int fd, const void *data, size_t size);
    static void SetWriteFunction(WriteFunction write);

private:
    bool MakeFolders();
    bool OpenFile();
    void CloseFile();
    int WriteBuffer();

    std::vector<char> m_buffer;
    size_t m_used = 0;
    std::string m_basePath;
    std::string m_fileName;
    int m_fd = -1; // 2: standard error
    bool m_toStandardError = false;
    long long m_maxSize = 0;
    long long m_fileSize = 0;
};

#endif
