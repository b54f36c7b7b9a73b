/*
 * Stamps each message with the current time and hands it to the handlers in the slots. Log and
 * LogFormat take the mutex and meet in LogLocked, which builds one record and publishes it slot by
 * slot. The logger frees only the handler it made itself; the others stay with their callers.
 */
#include "logger.h"

#include "fileloghandler.h"

#include <cstdarg>
#include <cstdio>
#include <sys/time.h>

CLogger *CLogger::s_instance = nullptr;

CLogger *CLogger::GetInstance()
{
    if (!s_instance)
        s_instance = new CLogger;
    return s_instance;
}

void CLogger::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CLogger::CLogger()
    : m_own(new CFileLogHandler(LogAll, "./log/ClienetLog", 1048576, false, true))
{
    m_handlers[0] = m_own;
}

CLogger::~CLogger()
{
    delete m_own;
}

int CLogger::AddHandler(CLogHandler *handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // All slots are searched before a free one is taken, so adding a handler twice does not make
    // it write each record twice.
    for (CLogHandler *h : m_handlers) {
        if (h == handler)
            return 1;
    }
    for (CLogHandler *&slot : m_handlers) {
        if (!slot) {
            slot = handler;
            return 1;
        }
    }
    return -1;
}

CLogHandler *CLogger::GetHandler(int slot)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return slot >= 0 && slot < kSlots ? m_handlers[slot] : nullptr;
}

CLogHandler *CLogger::RemoveHandler(int slot)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    CLogHandler *handler = m_handlers[slot];
    m_handlers[slot] = nullptr;
    if (handler == m_own)
        m_own = nullptr; // the caller owns it now
    return handler;
}

bool CLogger::Log(int level, const char *sourceFile, int line, const char *message)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return LogLocked(level, sourceFile, line, message);
}

bool CLogger::LogFormat(int level, const char *sourceFile, int line, const char *format, ...)
{
    // Taken before formatting, because all threads share m_formatBuffer.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_formatBuffer, sizeof m_formatBuffer, format ? format : "", args);
    va_end(args);
    return LogLocked(level, sourceFile, line, m_formatBuffer);
}

bool CLogger::LogLocked(int level, const char *sourceFile, int line, const char *message)
{
    LogRecord record;
    record.level = level;
    record.loggerName = m_name;
    // A std::string must not be built from a null pointer.
    record.message = message ? message : "";
    record.sourceFile = sourceFile ? sourceFile : "";
    record.sourceLine = line;
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    record.seconds = now.tv_sec;
    // Microseconds are cut to whole milliseconds: 999999 gives 999.
    record.milliseconds = static_cast<int>(now.tv_usec / 1000);
    // The handlers get the same record object, so what one changes in it the next one sees.
    for (CLogHandler *handler : m_handlers) {
        if (handler)
            handler->Publish(record);
    }
    return true;
}
