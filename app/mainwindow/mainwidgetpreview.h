#ifndef MAINWIDGETPREVIEW_H
#define MAINWIDGETPREVIEW_H

#include <QString>

#include <functional>

// preview.xml: the live panes and the running tour written at the end of a run and opened again at the next
// start. The main window decides whether the user wants it and where the file is; these two do the work, on
// the GUI thread.
namespace PreviewFile {

// Writes the live pane count, the running tour and every live pane the user opened (the first pane of a linked
// pair only), atomically; false when the file was not written. A file there that does not load is set aside
// first rather than replaced.
bool Write(const QString &path);

// Reads the file: passes a pane count of 1-64 to changeWndNum, stores each used pane's decoding information,
// opens it as a live pane and hands a tour named in the file to the runner. Anything unreadable or unknown is
// skipped. The number of panes opened, -1 when the file did not load or lacks its root elements.
int Read(const QString &path, const std::function<void(int count)> &changeWndNum);

} // namespace PreviewFile

#endif
