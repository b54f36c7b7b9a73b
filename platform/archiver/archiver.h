#ifndef ARCHIVER_H
#define ARCHIVER_H

// Archiver3, the stand-in for the backup program, as its client relies on it.
//
// Started as "<folder>/Archiver3 <user name> TimeRecord|NoTimeRecord" (exactly
// two arguments; anything else ends it with status 2). It listens on
// 127.0.0.1 only, TCP port 9800, and answers each command text it receives
// with the same text:
//   "qprocess::start\n" "qprocess::pause\n" "qprocess::resum\n"
//   "qprocess::quite\n" "qprocess::restart\n"
// After "qprocess::quite\n" it answers and ends with status 0. Any other line
// is dropped without an answer; a line longer than kArchiverMaxLine ends that
// connection. Other connections and the program carry on.
//
// Test switches come through the environment, since the command line is
// fixed by the protocol:
#define ARCHIVER_ENV_PORT "ARCHIVER3_PORT"               // port; 0 takes a free one
#define ARCHIVER_ENV_IGNORE_QUIT "ARCHIVER3_IGNORE_QUIT" // non-empty: answer the quit but stay
#define ARCHIVER_ENV_NO_LISTEN "ARCHIVER3_NO_LISTEN"     // non-empty: never listen
#define ARCHIVER_ENV_EXIT_AFTER "ARCHIVER3_EXIT_AFTER"   // n: end by itself (status 0) after n seconds
#define ARCHIVER_ENV_REPLY_DELAY "ARCHIVER3_REPLY_DELAY_MS" // ms: answer that late
#define ARCHIVER_ENV_REPLY_GARBAGE "ARCHIVER3_REPLY_GARBAGE" // non-empty: answer with kArchiverGarbage
#define ARCHIVER_ENV_LOG "ARCHIVER3_LOG"                 // file to append the journal to
//
// The journal, one line each, flushed at once:
//   "start <user> <word>"       the arguments
//   "listen 127.0.0.1 <port>"   listening (the port actually taken)
//   "connection <n>"            the n-th connection was accepted
//   "command <text>"            a command text, without its line end
//   "garbage <bytes>"           a line that is no command
//   "quit" / "quit ignored"     the quit command
//   "exit by itself"            the exit-after timer fired

static const int kArchiverDefaultPort = 9800;
static const int kArchiverMaxLine = 256;
static const char kArchiverGarbage[] = "archiver::what?\n";

#endif
