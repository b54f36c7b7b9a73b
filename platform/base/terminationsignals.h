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
// The first of these signals emits terminationRequested once; every later
// one is absorbed, so that the close runs to its end (a desktop session's
// stop sends SIGTERM and SIGHUP together). The close has to stay bounded by
// its own limits. A signal the process inherited as ignored (nohup) stays
// ignored. Once a request was seen, the signals stay absorbed after the
// object is gone too, up to the end of the process.
//
// One object at a time; its destructor puts the earlier handlers back when
// no request came, the ones still unread included. A program puts the
// handlers in place for its whole life with InstallForProcess, first thing
// in main: a signal is then noted from that moment on (before an event loop
// or the object exist) and absorbed after the object has gone, up to the
// process's end.
//
// A child forked from the process (a library's helper before its exec)
// inherits the handlers: there a signal ends the child by its default
// action, and tells the program nothing.
class CTerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject *parent = nullptr);
    ~CTerminationSignals() override;

    // The handlers, for the rest of the process; the object made later reads
    // what came meanwhile. False when they could not be put in place.
    static bool InstallForProcess();
    // Whether a termination signal has come since the handlers were put in
    // place, read or not (without InstallForProcess: while the object lives):
    // one atomic load, for the start's long steps and loops to ask as often
    // as they like, on any thread.
    static bool Requested();
    // The same request from inside the program, without a signal (the display gone during the start): the start's
    // steps and checks stop as for a signal; terminationRequested is not emitted, and the caller ends the program.
    static void RequestWithoutSignal();

    // False when the handlers could not be put in place (a second object,
    // or no pipe).
    bool IsInstalled() const { return m_notifier != nullptr; }
    // Whether a termination signal has come, and the first one's number (0
    // before). A request that came before anyone could act on it (a login
    // box, the start-up) is looked up here.
    bool IsRequested() const { return m_requested != 0 || (m_notifier && Requested()); }
    int RequestedSignal() const { return m_requested; }
    // Takes in what came while no event loop ran (the close's last steps, the
    // end of main): a first signal there is recorded as the request, without
    // terminationRequested, since the program is ending already. Then as
    // IsRequested.
    bool CheckRequested();

signals:
    void terminationRequested(int signalNumber);

private slots:
    void onSignalRead();

private:
    // Reads the pipe; the first signal's number and how many came, 0 when none.
    int ReadPending(int *count);

    QSocketNotifier *m_notifier = nullptr;
    int m_requested = 0;
};

#endif
