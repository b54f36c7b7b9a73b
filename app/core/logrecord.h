#ifndef LOGRECORD_H
#define LOGRECORD_H

#include <cstdint>
#include <string>

// Levels of the file logger; a handler drops records below its own level,
// and a handler at LogOff writes nothing.
enum LogLevel {
    LogAll = 0,
    LogFinest = 1,
    LogFiner = 2,
    LogFine = 3,
    LogConfig = 4,
    LogInfo = 5,
    LogWarning = 6,
    LogSevere = 7,
    LogOff = 8,
};

// "ALL" .. "OFF"; "?" for a value outside 0-8.
const char *LogLevelName(int level);

// One record handed to every handler of the logger.
struct LogRecord
{
    int level = LogAll;
    std::string loggerName;
    std::string message;
    std::string sourceFile;
    int64_t seconds = 0;      // since 1970; printed as local time
    int milliseconds = 0;
    unsigned long sequence = 0; // set by the handler that writes it
    int sourceLine = 0;
};

#endif
