/*
 * Polls for a text file of device and group edits and carries out its lines in order through the
 * main window's own methods. The first word of a line picks the handler, which works on records
 * from CDataManager and tells the outcome on the debug output. The file is read whole and removed
 * before its edits run, so a new file under the same name starts another round. Opening an added
 * device's video is left to a timer of its own, so later lines do not wait for the login. The tree
 * can be written out between edits, to show what they did to it.
 */
#include "unattendeddevices.h"

#include "data/datamanager.h"
#include "debugout.h"
#include "hub/controllers/devicehandle.h"
#include "live/devicetreewidget.h"
#include "live/rtmonitoroption.h"
#include "mainwidget.h"
#include "treeiteminfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <memory>

namespace {

// An added device has ten minutes to log in.
enum { PollMs = 250, LoginLimitMs = 600000 };

// Gives 0 when no device has the name, which callers take as "no id". Of several with the same
// name, the first in GetDeviceIds order is returned.
int DeviceIdByName(const QByteArray &name)
{
    CDataManager *dm = CDataManager::GetInstance();
    for (int id : dm->GetDeviceIds()) {
        DEVICE_INFO *d = dm->GetDevice(id);
        // Compared before the Release below, since the record must not be read after it.
        const bool same = d && name == d->DevName;
        if (d)
            d->Release();
        if (same)
            return id;
    }
    return 0;
}

// Opens the added device's first channel in the pane once it has logged in, as a user who waits for its channels
// in the tree and double-clicks the first.
void OpenOnceLoggedIn(int id, int pane)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(PollMs);
    // Shared with the lambda, because the clock has to live on after this function returns.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, id, pane, clock] {
        if (CDataManager::GetInstance()->GetLoginState(id) != 2) {
            if (clock->elapsed() < LoginLimitMs)
                return;
            // Past the limit the device is given up and its pane stays as it was, unlike the panes
            // of ORV3_OPEN_VIDEO, which are opened even then.
            OutputDebugText(QStringLiteral("unattended: device %1 not logged in; nothing opened").arg(id));
            poll->deleteLater();
            return;
        }
        poll->deleteLater();
        // Panes count from 1 in the edits file and from 0 here: pane 3 is index 2.
        CDeviceHandle::GetInstance()->OpenVideo(id, 0, 1, pane - 1, 1);
        OutputDebugText(QStringLiteral("unattended: device %1 logged in after %2 ms; opened %1:0 in pane %3")
                            .arg(id).arg(clock->elapsed()).arg(pane));
    });
    poll->start();
}

// Fields after the word: name, address, port, DevFac, OrgID, user name, password, pane. A number
// that does not read becomes 0.
void Add(CMainWidget *w, const QList<QByteArray> &f, int lineNumber)
{
    // A line that does not read is told by its number and its count of fields, never by its words: one of them may
    // be the device's password.
    if (f.size() != 9) {
        OutputDebugText(QStringLiteral("unattended: line %1 of the device edits: an add needs 8 fields, it has %2")
                            .arg(lineNumber)
                            .arg(f.size() - 1));
        return;
    }
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, f[1].constData());
    DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, f[2].constData());
    d.Port = f[3].toInt();
    d.DevFac = f[4].toInt();
    d.OrgID = f[5].toInt();
    DEVICE_INFO::SetText(d.UserName, sizeof d.UserName, f[6].constData());
    // Fields are split at whitespace, so an empty one cannot be written; "-" stands for no
    // password.
    DEVICE_INFO::SetText(d.PassWord, sizeof d.PassWord, f[7] == "-" ? "" : f[7].constData());
    d.DevType = 1;
    const int pane = f[8].toInt();
    const int result = w->AddDevice(d);
    // AddDevice's result only says whether it worked, so the new id is looked up by name. The name
    // has to be unique for this to find the device just added.
    const int id = result == 0 ? DeviceIdByName(f[1]) : 0;
    OutputDebugText(QStringLiteral("unattended: device %1 %2").arg(QString::fromUtf8(f[1]),
                                                                   id > 0 ? QStringLiteral("added as %1").arg(id)
                                                                          : QStringLiteral("not added")));
    // A pane of 0 adds the device without opening anything.
    if (id > 0 && pane > 0)
        OpenOnceLoggedIn(id, pane);
}

// Takes any number of ids. Unknown ones are passed over but stay in the total: "delete 4 9" with
// only device 4 stored tells "1 of 2".
void Delete(CMainWidget *w, const QList<QByteArray> &f)
{
    int deleted = 0;
    for (int i = 1; i < f.size(); ++i) {
        DEVICE_INFO *stored = CDataManager::GetInstance()->GetDevice(f[i].toInt());
        if (!stored)
            continue;
        // DeleteDevice works from a copy, so the reference to the stored record is given back
        // before that record is deleted.
        DEVICE_INFO copy;
        copy.Clear();
        copy.Assign(*stored);
        stored->Release();
        w->DeleteDevice(copy);
        ++deleted;
    }
    OutputDebugText(QStringLiteral("unattended: %1 of %2 devices deleted").arg(deleted).arg(f.size() - 1));
}

// Adds a group under another as the Devices page's group list does, told with its new id.
void AddGroup(CMainWidget *w, const QList<QByteArray> &f, int lineNumber)
{
    if (f.size() != 3) {
        OutputDebugText(QStringLiteral("unattended: line %1 of the device edits: a group needs 2 fields, it has %2")
                            .arg(lineNumber)
                            .arg(f.size() - 1));
        return;
    }
    GroupEntry group;
    group.SetName(f[1].constData());
    group.ParentID = f[2].toInt();
    group.ID = 0;
    // The entry goes in by pointer, and the id told below is read from it after the call.
    const bool added = w->AddGroup(&group) == 0;
    OutputDebugText(QStringLiteral("unattended: group %1 %2").arg(QString::fromUtf8(f[1]),
                                                                  added ? QStringLiteral("added as %1").arg(group.ID)
                                                                        : QStringLiteral("not added")));
}

// Renames a device as the device editor does: the stored record read again, only its name changed.
void RenameDevice(CMainWidget *w, const QList<QByteArray> &f, int lineNumber)
{
    if (f.size() != 3) {
        OutputDebugText(QStringLiteral("unattended: line %1 of the device edits: a rename needs 2 fields, it has %2")
                            .arg(lineNumber)
                            .arg(f.size() - 1));
        return;
    }
    const int id = f[1].toInt();
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO *stored = CDataManager::GetInstance()->GetDevice(id);
    if (stored) {
        d.Assign(*stored);
        stored->Release();
    }
    // Clears the whole field, so that no tail of a longer old name stays behind a shorter new one.
    std::memset(d.DevName, 0, sizeof d.DevName);
    DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, f[2].constData());
    // For an unknown id the record is blank but for the name; the test of the pointer keeps it
    // from reaching UpdateDevice.
    const bool renamed = stored && w->UpdateDevice(d) == 0;
    OutputDebugText(QStringLiteral("unattended: device %1 %2").arg(id).arg(renamed ? "renamed" : "not renamed"));
}

// Renames a group as the group editor does.
void RenameGroup(CMainWidget *w, const QList<QByteArray> &f, int lineNumber)
{
    if (f.size() != 3) {
        OutputDebugText(QStringLiteral("unattended: line %1 of the device edits: a group rename needs 2 fields, it "
                                       "has %2")
                            .arg(lineNumber)
                            .arg(f.size() - 1));
        return;
    }
    const int id = f[1].toInt();
    GroupEntry group;
    // A result of 0 means found. Without it the entry holds nothing but the new name, and
    // EditGroup is not called.
    const bool found = CDataManager::GetInstance()->GetGroup(id, &group) == 0;
    group.SetName(f[2].constData());
    const bool renamed = found && w->EditGroup(group) == 0;
    OutputDebugText(QStringLiteral("unattended: group %1 %2").arg(id).arg(renamed ? "renamed" : "not renamed"));
}

// What the live page's device tree shows, its groups and devices (channels left out), one a line:
// "group<TAB><parent's text><TAB><text>" or "device<TAB><group's text><TAB><text>", in the tree's order.
void WriteTree(QTreeWidgetItem *item, QByteArray *out)
{
    // The item keeps the address of its TreeItemInfo as an integer; an item without one gives null
    // and is left out.
    const auto *node = reinterpret_cast<const TreeItemInfo *>(intptr_t(item->data(0, TreeItemInfoRole).toLongLong()));
    // Returning here leaves out everything below the item as well.
    if (!node || (node->kind != TreeItemInfo::Group && node->kind != TreeItemInfo::Device))
        return;
    *out += (node->kind == TreeItemInfo::Group ? "group\t" : "device\t")
            + (item->parent() ? item->parent()->text(0).toUtf8() : QByteArray()) + '\t' + item->text(0).toUtf8()
            + '\n';
    // Children follow their parent's line, depth first. A top-level group has an empty parent
    // field, so its line starts with "group" and two tabs.
    for (int i = 0; i < item->childCount(); ++i)
        WriteTree(item->child(i), out);
}

void TellTree(const QList<QByteArray> &f, int lineNumber)
{
    if (f.size() != 2) {
        OutputDebugText(QStringLiteral("unattended: line %1 of the device edits: a tell needs 1 field, it has %2")
                            .arg(lineNumber)
                            .arg(f.size() - 1));
        return;
    }
    QByteArray out;
    CRTMonitorOption *panel = CMainWidget::RtMonitorOption();
    QTreeWidget *tree = panel && panel->DeviceTree() ? panel->DeviceTree()->TreeWidget() : nullptr;
    // Without a tree the loop does not run, and the test below stops before the target file is
    // opened.
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
        WriteTree(tree->topLevelItem(i), &out);
    // Whole or not at all: the reader never meets half a tree.
    QSaveFile file(QFile::decodeName(f[1]));
    // Only commit() puts the new file in place. If opening or writing fails it is not reached, and
    // a file already there keeps its content. A tree without items still counts as told, with an
    // empty file.
    const bool told = tree && file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.commit();
    OutputDebugText(told ? QStringLiteral("unattended: the tree told") : QStringLiteral("unattended: no tree told"));
}

} // namespace

void ScheduleDeviceEdits(CMainWidget *mainWidget, const QString &file)
{
    // Becomes null when the window is destroyed; the ticks after that do nothing.
    QPointer<CMainWidget> w(mainWidget);
    auto *poll = new QTimer(qApp);
    poll->setInterval(PollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [w, file] {
        QFile f(file);
        // A missing file is the usual case and simply waits for the next tick. Whoever writes the
        // edits should move the finished file into place, as it is taken the first time it opens.
        if (!w || !f.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        // Gone before the first edit runs, so that a later tick does not carry out the same lines
        // again.
        f.remove();
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            // simplified() folds each run of whitespace, a carriage return at the line's end
            // included, into one space. No name can therefore hold a space: "rename 4 Front door"
            // has four fields and is refused.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // A blank line gives one empty field, matches no word and is passed over in silence,
            // as is the empty piece after the last line break.
            const QByteArray &word = fields.value(0);
            if (word == "add")
                Add(w, fields, i + 1);
            else if (word == "delete")
                Delete(w, fields);
            else if (word == "group")
                AddGroup(w, fields, i + 1);
            else if (word == "rename")
                RenameDevice(w, fields, i + 1);
            else if (word == "rename-group")
                RenameGroup(w, fields, i + 1);
            else if (word == "tell")
                TellTree(fields, i + 1);
            else if (!line.trimmed().isEmpty())
                OutputDebugText(QStringLiteral("unattended: line %1 of the device edits is no edit (it begins with "
                                               "no edit's word; %2 fields); nothing done")
                                    .arg(i + 1)
                                    .arg(fields.size()));
        }
    });
    poll->start();
}
