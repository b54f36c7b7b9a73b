#ifndef LOGHANDLER_H
#define LOGHANDLER_H

#include "logrecord.h"

// Where the file logger's records go. Each handler numbers the records it
// writes, from 0.
class CLogHandler
{
public:
    virtual bool Publish(LogRecord &record) = 0;
    virtual ~CLogHandler() = default;

    bool m_verbose = true;
    unsigned long m_sequence = 0;
    int m_level = LogAll;

    // The record as a handler writes it: the labelled form, or the message
    // and a line feed.
    static std::string Format(const LogRecord &record, bool verbose);
};

#endif
