#ifndef DISPLAYCONNECTION_H
#define DISPLAYCONNECTION_H

// The program's connection to its X display (Qt's), watched through its socket: once the server closes it (the server
// gone, the program's client killed), the socket reads as hung up at once, while Qt's X plugin notices only when its
// event loop runs again, which a long start does not do for seconds. The start's long steps look at it with the
// termination request, so that the start stops there and the program ends for its display.
class CDisplayConnection
{
public:
    // Finds the connection, once the application object has made it; nothing is watched on another platform or on
    // a display reached over the network.
    static void Find();
    // Whether the server closed the connection found; from any thread.
    static bool Lost();
    // While the application object is made (from here until Made): a display plug-in that cannot start ends the
    // program with a line that says why and status 1, where Qt's fatal message would abort it with a core dump: no
    // X display to connect to, a plug-in that does not exist or does not load (its name), the plug-in's own fatal
    // message. First the X display is asked (CDisplayProbe): one that does not answer within its bound ends the
    // program there, with its line.
    // An X display that goes away while the plug-in sets itself up ends it the same way, whatever the plug-in meets
    // then (a failed set-up, a broken connection, a crash).
    static void WatchTheMaking(int argc, char **argv);
    static void Made();
    // While the application object is made and its X display has gone: the display's line, for an exit() then
    // (Xlib's, on the broken connection); else null. From any thread.
    static const char *LostWhileMaking();
};

#endif
