// One real copy of the program for bench_twocopies: started from a program folder of its own (bin, bin2, ...) beside
// the others, so that every copy takes the one User folder above them, and driven through its unattended device
// edits (ORV3_DEVICE_EDITS): edits written whole, its error output read for what it says it did, its device tree
// asked for and read.
#ifndef TWOCOPIESRUN_H
#define TWOCOPIESRUN_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

class CTwoCopiesRun
{
public:
    // root: the run folder; bin: the copy's program folder inside it; name: how it is told ("copy 1").
    CTwoCopiesRun(const QString &root, const QString &bin, const QString &name);
    ~CTwoCopiesRun();

    const QString &Name() const { return m_name; }
    bool Start(const QString &stateHome);
    bool Running() const { return m_program.state() == QProcess::Running; }
    // SIGTERM; false when it did not end within the bound (then killed). Its status afterwards.
    bool Terminate(int boundMs, qint64 *tookMs);
    // The same in two halves, so that several copies take the signal at one moment: the signal, then the wait
    // (timed from the signal).
    void SignalEnd();
    bool WaitForEnd(int boundMs, qint64 *tookMs);
    QString EndText() const;

    // Edit lines handed over whole, once the last were taken (false when they were not within the bound).
    bool Edit(const QByteArray &lines, int boundMs);
    // The first value of the pattern's first group in the copy's error output from `from` on, empty when none
    // within the bound; *next: where to look next.
    QString WaitForLine(const QString &pattern, qint64 from, qint64 *next, int boundMs);
    qint64 OutputSize() const;
    // The texts of the boxes it showed (they close by themselves here) from `from` on.
    QStringList Boxes(qint64 from) const;
    QByteArray Output() const;

    // Asks for the tree once no ask is open; true when an answer came since the last call (in *tree).
    bool PollTree(QSet<QByteArray> *tree);
    // Asks and waits for the answer (false when none within the bound).
    bool Tree(QSet<QByteArray> *tree, int boundMs);

private:
    QString m_root;
    QString m_bin;
    QString m_name;
    QString m_edits;
    QString m_treeFile;
    QString m_errors;
    QProcess m_program;
    bool m_asked = false;
    QElapsedTimer m_signalled;
};

#endif
