/*
 * Drives one child process through files: commands go in by an edits file, a tree answer comes
 * back in a file of its own, and the error output is appended to a third, searched by offset.
 * Start resets the first two and the environment. After it the waiting calls poll the disk until
 * their bound passes or the process stops running. m_asked marks a tree request still unanswered
 * and is shared by PollTree and Tree. SignalEnd has to precede WaitForEnd, which counts from the
 * timer it starts.
 */
#include "twocopiesrun.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

constexpr int kPollMs = 20;

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

CTwoCopiesRun::CTwoCopiesRun(const QString &root, const QString &bin, const QString &name)
    : m_root(root)
    , m_bin(bin)
    , m_name(name)
    , m_edits(root + QLatin1Char('/') + bin + QStringLiteral("-edits.txt"))
    , m_treeFile(root + QLatin1Char('/') + bin + QStringLiteral("-tree.txt"))
    , m_errors(root + QLatin1Char('/') + bin + QStringLiteral("-errors.txt"))
{
}

CTwoCopiesRun::~CTwoCopiesRun()
{
    if (Running()) {
        m_program.kill();
        m_program.waitForFinished(10000);
    }
}

bool CTwoCopiesRun::Start(const QString &stateHome)
{
    // A leftover edits file would hold Edit back until something took it. The error file stays, so
    // offsets taken before a restart still hold.
    QFile::remove(m_edits);
    QFile::remove(m_treeFile);
    m_asked = false;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
    e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
    // What a change the disk refuses at a close is kept in: the run's own.
    e.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    // The child's environment begins as a copy of the bench's own, so a variable set in the
    // calling shell would otherwise reach it.
    for (const char *name : {"ARCHIVER3_PORT", "ORV3_SCREENSHOT", "ORV3_OPEN_VIDEO", "ORV3_WATCH_VIDEO",
                             "ORV3_RENAME_GROUP", "ORV3_RENAME_GROUP_AT_QUIT", "ORV3_SESSION_END_FILE",
                             "ORV3_QUIT_AFTER", "ORV3_QUIT_ON_FILE", "FAKEHUB_SCRIPT", "FAKEHUB_JOURNAL"})
        e.remove(QString::fromLatin1(name));
    e.insert(QStringLiteral("ORV3_DEVICE_EDITS"), m_edits);
    m_program.setProcessEnvironment(e);
    m_program.setWorkingDirectory(m_root + QLatin1Char('/') + m_bin);
    m_program.setStandardErrorFile(m_errors, QIODevice::Append);
    m_program.setStandardOutputFile(QProcess::nullDevice());
    m_program.start(m_root + QLatin1Char('/') + m_bin + QStringLiteral("/ORV3"), QStringList());
    return m_program.waitForStarted(30000);
}

bool CTwoCopiesRun::Terminate(int boundMs, qint64 *tookMs)
{
    SignalEnd();
    return WaitForEnd(boundMs, tookMs);
}

void CTwoCopiesRun::SignalEnd()
{
    // Started ahead of the signal, so time spent signalling other copies counts against the bound
    // too.
    m_signalled.start();
    ::kill(pid_t(m_program.processId()), SIGTERM);
}

bool CTwoCopiesRun::WaitForEnd(int boundMs, qint64 *tookMs)
{
    // The state is tested first because waitForFinished returns false for a process already
    // finished. With a bound of 5000 and 1200 ms gone it waits 3800; the floor of 0 matters since
    // -1 would mean no timeout.
    const bool ended = m_program.state() == QProcess::NotRunning || m_program.waitForFinished(int(std::max<qint64>(0, boundMs - m_signalled.elapsed())));
    *tookMs = m_signalled.elapsed();
    // The time was taken above, so the kill is not in it.
    if (!ended) {
        m_program.kill();
        m_program.waitForFinished(10000);
    }
    return ended;
}

QString CTwoCopiesRun::EndText() const
{
    if (m_program.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("ended by a signal");
    return QStringLiteral("status %1").arg(m_program.exitCode());
}

bool CTwoCopiesRun::Edit(const QByteArray &lines, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (QFileInfo::exists(m_edits)) {
        if (t.elapsed() > boundMs || !Running())
            return false;
        QThread::msleep(kPollMs);
    }
    // Written under another name and then renamed, so the reader never meets half the lines.
    // QFile::rename does not overwrite: if m_edits exists again by then, the result is false.
    const QString next = m_edits + QStringLiteral(".new");
    QFile f(next);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(lines) != lines.size())
        return false;
    f.close();
    return QFile::rename(next, m_edits);
}

qint64 CTwoCopiesRun::OutputSize() const
{
    return QFileInfo(m_errors).size();
}

QByteArray CTwoCopiesRun::Output() const
{
    return ReadAll(m_errors);
}

QStringList CTwoCopiesRun::Boxes(qint64 from) const
{
    QStringList out;
    // `from` is a byte offset, and 9 is the length of "TipsDlg: ".
    for (const QByteArray &line : ReadAll(m_errors).mid(int(from)).split('\n'))
        if (line.contains("TipsDlg: "))
            out << QString::fromUtf8(line.mid(line.indexOf("TipsDlg: ") + 9));
    return out;
}

QString CTwoCopiesRun::WaitForLine(const QString &pattern, qint64 from, qint64 *next, int boundMs)
{
    const QRegularExpression re(pattern);
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QString text = QString::fromUtf8(ReadAll(m_errors).mid(int(from)));
        const QRegularExpressionMatch m = re.match(text);
        // Tried before the bound and the running test, so output already written is found even
        // after the process has ended. *next is set only on a match.
        if (m.hasMatch()) {
            *next = from + m.capturedEnd(0);
            return m.captured(1);
        }
        if (t.elapsed() > boundMs || !Running())
            return QString();
        QThread::msleep(kPollMs);
    }
}

bool CTwoCopiesRun::PollTree(QSet<QByteArray> *tree)
{
    // One call asks, a later one collects, and neither sleeps: with the last edits still untaken
    // it returns at once. The old answer is removed before asking, so a file seen later belongs to
    // this ask. If Edit fails, m_asked stays false and the next call tries again.
    if (!m_asked) {
        if (QFileInfo::exists(m_edits))
            return false;
        QFile::remove(m_treeFile);
        m_asked = Edit("tell " + QFile::encodeName(m_treeFile) + '\n', 0);
        return false;
    }
    if (!QFileInfo::exists(m_treeFile))
        return false;
    tree->clear();
    for (const QByteArray &line : ReadAll(m_treeFile).split('\n'))
        if (!line.isEmpty())
            tree->insert(line);
    QFile::remove(m_treeFile);
    m_asked = false;
    return true;
}

bool CTwoCopiesRun::Tree(QSet<QByteArray> *tree, int boundMs)
{
    QElapsedTimer t;
    t.start();
    // An answer to an ask made before is not this one.
    bool fresh = !m_asked;
    for (;;) {
        // With an ask already open, the first answer is dropped, the next pass asks anew, and that
        // second answer is returned. After a false return *tree may hold the dropped one.
        if (PollTree(tree)) {
            if (fresh)
                return true;
            fresh = true;
        }
        if (t.elapsed() > boundMs || !Running())
            return false;
        QThread::msleep(kPollMs);
    }
}
