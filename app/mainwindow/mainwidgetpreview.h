#ifndef MAINWIDGETPREVIEW_H
#define MAINWIDGETPREVIEW_H

#include <QMap>
#include <QString>

#include <functional>
#include <string>

// preview.xml: the live panes and the running tour written at the end of a run and opened again at the next
// start. The main window decides whether the user wants it and where the file is; these two do the work, on
// the GUI thread.
namespace PreviewFile {

// One pane as the file holds it.
struct Row
{
    int wndNo = 0;
    int streamType = 0;
    long deviceId = 0;
    int channel = 0;
};
// The panes opened from the file, by pane number: a pane whose device is away or cannot be reached shows
// nothing, yet it stays in the layout until the user closes it or something else plays there.
using RestoredPanes = QMap<int, Row>;

// Writes the live pane count, the running tour, every live pane the user opened (the first pane of a linked
// pair only) and every restored pane that nothing else has taken, in pane order, atomically; false when the
// file was not written. A file there that does not read as a layout is set aside first rather than replaced;
// *setAside (when given) receives its new name.
// *printed (when given) receives the bytes meant for the file, written or not.
[[nodiscard]] bool Write(const QString &path, const RestoredPanes &restored = RestoredPanes(), QString *setAside = nullptr,
                         std::string *printed = nullptr);

// Reads the file: passes a pane count of 1-64 to changeWndNum, stores each used pane's decoding information,
// opens it as a live pane (listed in *restored when given) and hands a tour named in the file to the runner.
// Anything unreadable or unknown is skipped. The number of panes opened, -1 when the file did not load or
// lacks its root elements.
int Read(const QString &path, const std::function<void(int count)> &changeWndNum, RestoredPanes *restored = nullptr);

// Whether the file is there but is no layout this program could have written: not well-formed, another root,
// no monitor, or a number attribute that does not read as one. A missing or empty file is not damaged.
bool IsDamaged(const QString &path);

} // namespace PreviewFile

#endif
