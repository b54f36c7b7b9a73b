/*
 * Turns a line of text into a message record and posts it, stamped with the current time, to the
 * application context.
 */
#include "operationlog.h"

#include "appcontext.h"

#include <QDateTime>

MdlMessage MakeOperationLogRecord(const QString &text, qint64 secondsSince1970)
{
    MdlMessage m = MdlZeroed();
    m.code = 5;
    m.kind = MDL_KIND_NOTIFY;
    m.param[1] = 10;
    m.param[7] = qint32(secondsSince1970);
    QByteArray utf8 = text.toUtf8();
    int n = qMin(utf8.size(), int(sizeof m.text1) - 1);
    // Never end inside a character: step back over continuation bytes.
    if (n < utf8.size()) {
        // If the cut falls just before a character's third byte, n steps back two bytes and the
        // whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    utf8.truncate(n);
    MdlSetText(m.text1, utf8);
    return m;
}

int PostOperationLog(const QString &text)
{
    return CAppContext::GetInstance()->PushUiMessage(
        MakeOperationLogRecord(text, QDateTime::currentSecsSinceEpoch()));
}
