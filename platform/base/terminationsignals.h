#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop log-out, a system shut-down, Ctrl+C,
// a closed terminal) as a Qt signal on the thread that built the object, so
// that the program can end through its own close handling. The signal
// handler only writes the signal's number to a pipe that the event loop
// watches.
//
// The first of these signals emits terminationRequested; a second one ends
// the process at once by the signal's default action (the handler resets
// itself when it runs, and the others are reset when the first is read).
//
// One object at a time; its destructor puts the earlier handlers back.
class CTerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject *parent = nullptr);
    ~CTerminationSignals() override;

    // False when the handlers could not be put in place (a second object,
    // or no pipe).
    bool IsInstalled() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private slots:
    void onSignalRead();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_requested = false;
};

#endif
