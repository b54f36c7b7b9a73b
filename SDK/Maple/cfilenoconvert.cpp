/*
 * Stores the bytes it is given in a file without looking into them. WriteFrame and InputData check
 * the state, send their data through WriteAll, and count the successful write so that the file is
 * flushed at intervals. Open comes first and works once; after Close, further data is accepted and
 * dropped. The class has no lock, so calls on one writer must not overlap.
 */
#include "cfilenoconvert.h"

#include <cerrno>

CFileNoConvert::~CFileNoConvert()
{
    Close();
}

int CFileNoConvert::Open(const char *path, bool)
{
    if (!path || m_state != New)
        return WRITE_NOT_READY;
    m_file.setFileName(QString::fromUtf8(path));
    // Truncate empties a file that already exists under this name. On failure the state stays New,
    // so Open may be called again.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return WRITE_NOT_READY;
    m_state = Opened;
    return WRITE_OK;
}

int CFileNoConvert::Close()
{
    // A second close (a late frame, or the destructor) finds nothing left to do.
    if (m_state == Opened && m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    m_state = Closed;
    return WRITE_OK;
}

qint64 CFileNoConvert::WriteAll(const unsigned char *data, qint64 length, bool *diskFull)
{
    qint64 done = 0;
    while (done < length) {
        // Cleared before the write, so that an old ENOSPC from elsewhere is not taken for a full
        // disk.
        errno = 0;
        const qint64 n = m_file.write(reinterpret_cast<const char *>(data) + done, length - done);
        // Zero counts as a failure too; otherwise the loop would repeat forever without progress.
        // A short write is no failure: the next round continues at data + done.
        if (n <= 0) {
            *diskFull = errno == ENOSPC || errno == EDQUOT;
            return -1;
        }
        done += n;
    }
    return done;
}

void CFileNoConvert::CountWrite()
{
    // The count is raised first, so the flush falls on writes 40, 80, 120 and so on.
    if (++m_writes % FLUSH_EVERY == 0)
        m_file.flush();
}

int CFileNoConvert::WriteFrame(const unsigned char *header, int headerLength, int, int, int,
                               const FramesplitFrame *frame)
{
    if (m_state == Closed)
        return WRITE_OK;
    if (m_state != Opened || !m_file.isOpen() || !frame || headerLength < 0 || frame->length < 0)
        return WRITE_NOT_READY;
    bool diskFull = false;
    // The header goes first, and a failure there ends the condition, so the frame's data is not
    // written behind a broken header.
    if ((headerLength > 0 && header && WriteAll(header, headerLength, &diskFull) < 0) ||
        (frame->length > 0 && frame->data && WriteAll(frame->data, frame->length, &diskFull) < 0))
        return diskFull ? WRITE_DISK_FULL : WRITE_OK;
    CountWrite();
    return WRITE_OK;
}

int CFileNoConvert::InputData(const unsigned char *data, int length, int *written)
{
    if (written)
        *written = 0;
    if (m_state == Closed)
        return WRITE_OK;
    if (m_state != Opened || !m_file.isOpen() || !data || length < 0)
        return WRITE_NOT_READY;
    bool diskFull = false;
    if (WriteAll(data, length, &diskFull) < 0)
        return diskFull ? WRITE_DISK_FULL : WRITE_OK;
    CountWrite();
    if (written)
        *written = length;
    return WRITE_OK;
}
