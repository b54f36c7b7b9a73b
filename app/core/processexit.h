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
    // Runs the registered releases now (once each); the application's own end
    // has them done already and finds nothing left here.
    static void ReleaseAll();
};

#endif
