#ifndef BROKENPIPES_H
#define BROKENPIPES_H

// A write to a pipe or a connection whose reader has gone (the terminal's or a log's pipe on standard error, the X
// display's connection as its server dies, a socket) fails with EPIPE for its writer to handle. By default the
// system ends the process on the spot with SIGPIPE instead: no line, no close, nothing waiting saved.
namespace platform {

// Once, first thing in main, before any thread. The signal is caught by a handler that does nothing, so that a
// program started from this one (exec resets a caught signal) gets the default again; one the starter ignores stays
// ignored. False when the handler could not be put in place.
bool FailWritesToGoneReaders();

} // namespace platform

#endif
