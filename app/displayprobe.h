#ifndef DISPLAYPROBE_H
#define DISPLAYPROBE_H

#include <QByteArray>

// The X display the program is shown on, asked before Qt's X plug-in connects to it. That connect waits for the
// display's answer without a bound: a display that accepts the connection and never answers (an X server hung, a
// forwarded display whose far end is gone) would hold the start for ever, saying nothing.
class CDisplayProbe
{
public:
    enum class Answer {
        Answered,    // the display took the connection
        Unreachable, // no display to connect to (none named, nothing listening), or it refused the connection
        Silent       // connected, and no answer within the bound
    };

    static constexpr int AnswerWithinMs = 5000;

    // The display plug-in Qt starts for these arguments and this environment, found as Qt finds it: "-platform
    // <name>" among the arguments, else QT_QPA_PLATFORM, else the X plug-in; of a list ("a;b") the first, without
    // its options (":key=value"), in lower case.
    static QByteArray PlatformAskedFor(int argc, char **argv);
    // The X display the X plug-in connects to: "-display <name>" among the arguments, else DISPLAY; empty when
    // neither names one.
    static QByteArray DisplayAskedFor(int argc, char **argv);
    // Connects to that display as the X plug-in does (its socket, its authorisation), waiting at most `withinMs` for
    // the set-up's answer. A connect still waiting then is left to itself on a thread of its own: the caller ends
    // the process. A display that answered keeps the connection until LetGo, once Qt's plug-in has its own: an X
    // server whose last client leaves resets itself and refuses connections meanwhile.
    static Answer Ask(const QByteArray &display, int withinMs = AnswerWithinMs);
    static void LetGo();
    // The display answered and has gone since: the server closed the connection the probe holds (it died, or was
    // killed), or does so within `withinMs` (a server being killed closes its connections one by one). Until LetGo;
    // from any thread, and from a signal handler (one poll).
    static bool Gone(int withinMs = 0);
};

#endif
