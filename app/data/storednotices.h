#ifndef STOREDNOTICES_H
#define STOREDNOTICES_H

#include <QString>

#include <functional>

// The user's notices about stored files (set aside, converted, not saved),
// told from any thread and under any store's lock. A notice never waits for
// the user where it is told: it waits in a list that the window's thread
// shows, one at a time, from its event loop, when no caller's lock is held.
//
// From the start of a close nobody may be there to answer a box: what still
// waits and every later notice is written to the debug output at once and
// kept in a small owner-only file ("pendingnotices.json") in the keep folder,
// which the next start shows once after the login.
namespace StoredNotices {

// Shows one text on the window's thread (a message box); set by the
// widgets. Without one, texts go to the debug output.
using Shower = std::function<void(const QString &text)>;
void SetShower(Shower shower);

// Good news (a state that passed) is shown by this one, without the
// warning picture; without one, by the shower above.
void SetGoodNewsShower(Shower shower);

// Queues the text for the window's thread; during a close, writes and keeps it.
void Post(const QString &text);
// A notice about a state that may pass before its turn comes (another box
// still open): dropped then when stillTrue() no longer holds (written to the
// debug output only); shown() once it is shown or kept.
void PostWhileTrue(const QString &text, std::function<bool()> stillTrue, std::function<void()> shown, bool good);
// A tell that has to come later as it is (another handler of the notice):
// run from the window's event loop, or at the start of a close.
void Defer(std::function<void()> tell);
// Notices waiting to be shown.
int Waiting();

// Where a close keeps its notices: the logged-in user's folder, or the
// User folder before a login.
void SetKeepFolder(const QString &folder);
// A new session (the main window of a login): notices are shown again, and
// a close keeps them in that folder.
void BeginSession(const QString &keepFolder);
QString KeptFile(const QString &folder);
// The close has begun: what waits is written and kept, and so is every
// later notice. Later calls do nothing.
void BeginClose();
bool Closing();
// What an earlier session's close kept in that folder: its notices are
// queued, each shown once, and each leaves the file once shown (the file
// goes with the last), so that an end before that keeps it. The number
// queued.
int ShowKept(const QString &folder);

// The user has read the text in a box of the close itself: the copy the
// close kept for the next start goes, so that it is told once.
void Seen(const QString &text);

// Back to the state of a new process (tests).
void Reset();

} // namespace StoredNotices

#endif
