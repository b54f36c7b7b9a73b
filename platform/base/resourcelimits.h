#ifndef RESOURCELIMITS_H
#define RESOURCELIMITS_H

// What the system gives the process of the resources that grow with the devices it talks to: open files (each
// connection is one) and threads. The program plans its share of them from what it got at the start.
namespace platform {

struct ResourceLimits
{
    long openFiles = -1; // the soft limit; -1: none
    long threads = -1;   // processes and threads the user may have; -1: none
};

// Raises the open-file soft limit to the hard one (the usual practice for a program that holds many sockets), once
// at the start, and tells what it got; what the process has afterwards.
ResourceLimits RaiseOpenFileLimit();
// What the process has now.
ResourceLimits CurrentResourceLimits();

} // namespace platform

#endif
