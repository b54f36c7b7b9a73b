#ifndef KEPTCHANGES_H
#define KEPTCHANGES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// A change a store could not write at the close (its disk full or
// read-only) is kept where it can be: a folder of the user's outside the
// installation ($XDG_STATE_HOME, else ~/.local/state, then
// "ORV3/<installation>-<hash>", one folder per installation so that two
// do not mix; folders 0700, files 0600). The next start writes it through
// the store's own save and then drops it; one that still cannot be written
// stays kept. With nowhere to keep it, an empty mark is left (a name needs
// no room) beside the file or in that folder, so that the next start can
// tell the change was lost. One mechanism for every store: each gives the
// bytes (or, for a mark, nothing) meant for its file and the file's path.
//
// The installation of a path is the folder holding the "User" folder the
// path lies under (the program folder's "../User"); a path under no such
// folder is its own folder's.
namespace KeptChanges {

// The folder where changes meant for files of the target's installation
// are kept (not made here); empty when the user has no home to keep them
// in.
QString FolderFor(const QString &target);

// Keeps the bytes meant for the target, replacing what this copy of the
// program kept for it; what another copy kept for it stays (each copy's
// file is named by its process and start). False when nothing could be
// kept (then the earlier kept copy, if any, stays).
[[nodiscard]] bool Keep(const QString &target, const QByteArray &bytes);
// Whether a change is kept for the target, and its bytes.
bool Has(const QString &target);
// The file holding the kept bytes, as the target would hold them (for the
// store's own reader); empty when nothing is kept. Where several copies
// kept a change for the target, the oldest keep's.
QString KeptFile(const QString &target);
// Every copy's kept file for the target, the oldest keep first.
QStringList KeptFiles(const QString &target);
// The file the copy that kept sameCopyAs (a kept file) kept for the
// target (the base kept with a device list); empty when none.
QString KeptFileBy(const QString &target, const QString &sameCopyAs);
// That one kept file goes (once what it held is in its target).
void DropFile(const QString &entry);
bool Read(const QString &target, QByteArray *bytes);
// The kept change is in the target now, or no longer meant: it goes (the
// one Read and KeptFile give, and this copy's own).
void Drop(const QString &target);
// What this copy kept for the target goes (another copy's stays).
void DropOwn(const QString &target);

// Nowhere to keep the change: a mark that the next start finds (TakeLost),
// beside the target or in the keeping folder, whichever takes it. False
// when neither did: nothing outlives the process.
bool MarkLost(const QString &target);
// Whether a change meant for the target was lost at the last close, and
// the same with the mark gone.
bool IsLost(const QString &target);
bool TakeLost(const QString &target);

// At a close: keeps the bytes, or marks them lost. True when kept.
bool KeepOrMarkLost(const QString &target, const QByteArray &bytes);

// The name under which what a kept device list was made against is kept
// (the store's base), beside the list kept for target.
inline QString KeptBasePath(const QString &target) { return target + QStringLiteral(".base"); }

} // namespace KeptChanges

#endif
