#ifndef PROCESSEXIT_H
#define PROCESSEXIT_H

// Releases the process-wide objects that own threads (the alarm thread, the
// command hub, the recording index, the data manager with its log) when the
// process ends without their owner having released them: their threads would
// otherwise still run while the process's static objects go (Qt's SQL
// registry among them) and crash there.
//
// Each object registers its release when it is made, and again once it has
// made its database connections and started its threads. The releases run
// once, in the order of the stages (an object is released before those it
// reads), from the application object's destructor (a post routine), ahead of
// the routines added before the last registration (Qt SQL's, which closes
// every connection, is added with the first connection) and before any static
// object goes. In a process without an application object they run at the
// exit handlers instead. An object made again later registers again. A
// release must delete only an instance that exists and make none.
//
// A thread that an end gave up on (it did not stop within its bound) may
// still use any process-wide object: while one is left running nothing
// process-wide is freed (the releases here do nothing, and the owners keep
// their objects), so no object it uses goes and none is made again under it.
// The program's end then ends the process without freeing them.
class CProcessExit
{
public:
    enum Stage {
        AlarmThread,
        CommandHub,
        RecordIndex,
        DataManager,
        StageCount
    };

    // From any thread; the release of a stage replaces the one before, and
    // the routine moves ahead of every post routine added so far.
    static void Register(Stage stage, void (*release)());
    // How many times a stage registered: each object made registers once at least (tests see an object made
    // again).
    static int Registrations(Stage stage);
    // Runs the registered releases now (once each); the application's own end
    // has them done already and finds nothing left here.
    static void ReleaseAll();

    // An owner counts a thread it gave up on, and counts it off once the thread has ended and its owner goes.
    static void CountThreadLeftRunning();
    static void CountThreadEnded();
    // True while any thread an end gave up on is counted.
    static bool ThreadsLeftRunning();
};

#endif
