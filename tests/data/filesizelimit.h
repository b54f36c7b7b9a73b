#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

// While it lives, no file of the process grows past the given size: a write
// beyond it fails (EFBIG) instead of raising SIGXFSZ. Kept around the one
// step under test, so that nothing else of the process meets the limit.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        if (!m_set)
            return;
        struct rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_previous);
    }
    CFileSizeLimit(const CFileSizeLimit &) = delete;
    CFileSizeLimit &operator=(const CFileSizeLimit &) = delete;

    bool IsSet() const { return m_set; }

private:
    struct rlimit m_before = {};
    void (*m_previous)(int) = SIG_DFL;
    bool m_set = false;
};

#endif
