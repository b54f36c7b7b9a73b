#ifndef LOGGER_H
#define LOGGER_H

#include "loghandler.h"

#include <mutex>
#include <string>

class CFileLogHandler;

// The process's file logger: up to 128 handlers, each record handed to
// every handler in slot order. Nothing in the program writes through it;
// it is there as a diagnostic channel. Created on first use with a handler
// of its own (level ALL, "./log/ClienetLog", 1 MiB files, labelled records)
// in the first slot. Every operation holds the logger's mutex, so records
// from several threads are written whole and numbered in that order.
class CLogger
{
public:
    static CLogger *GetInstance();
    static void ReleaseInstance();

    static const int kSlots = 128;

    // 1 when the handler is in a slot afterwards; -1 when all are taken.
    int AddHandler(CLogHandler *handler);
    // Null for an index outside 0-127 or an empty slot.
    CLogHandler *GetHandler(int slot);
    // Takes the handler out of its slot and returns it (the caller owns it).
    CLogHandler *RemoveHandler(int slot);

    bool Log(int level, const char *sourceFile, int line, const char *message);
    // printf-style; a message longer than 1023 bytes is cut.
    bool LogFormat(int level, const char *sourceFile, int line, const char *format, ...)
        __attribute__((format(printf, 5, 6)));

    CLogger();
    ~CLogger();
    CLogger(const CLogger &) = delete;
    CLogger &operator=(const CLogger &) = delete;

private:
    bool LogLocked(int level, const char *sourceFile, int line, const char *message);

    static CLogger *s_instance;
    std::string m_name = "MulitCLog";
    CLogHandler *m_handlers[kSlots] = {};
    std::recursive_mutex m_mutex;
    CFileLogHandler *m_own = nullptr;
    char m_formatBuffer[1024] = {};
};

#endif
