/*
 * Tests the XML store of tour tasks and projects together with the objects it is made of. Most
 * tests write XML text to a new folder, load it into an XMLMonitorScheme and check the result
 * code, the error text and the resulting tasks, windows and channels. Save takes no path: it
 * writes to the one given to the last Load, even if that Load failed, so the tests call Load first
 * wherever a Save has to succeed. The rest build tasks, windows and projects in memory and check
 * counts, cursors, copies and who owns what.
 */
#include "tours/xmlmonitorscheme.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// As the store itself writes it (TinyXML's printer).
static const char kScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<MonitorScheme>\n"
    "    <Tasks idCreator=\"7\">\n"
    "        <Task id=\"3\" name=\"Lobby &amp; gate\" windows=\"4\">\n"
    "            <Window wndNO=\"1\">\n"
    "                <Channel id=\"12\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />\n"
    "                <Channel id=\"12\" no=\"1\" subStream=\"2\" timeSpan=\"15\" presetPos=\"-1\" />\n"
    "            </Window>\n"
    "            <Window wndNO=\"2\" />\n"
    "            <Window wndNO=\"3\">\n"
    "                <Channel id=\"40\" no=\"3\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" />\n"
    "            </Window>\n"
    "            <Window wndNO=\"4\" />\n"
    "        </Task>\n"
    "        <Task id=\"7\" name=\"Nacht \xc3\xbc\" windows=\"1\">\n"
    "            <Window wndNO=\"1\" />\n"
    "        </Task>\n"
    "    </Tasks>\n"
    "    <Projects>\n"
    "        <Project name=\"Weekday\">\n"
    "            <ITask id=\"3\" beginTime=\"480\" endTime=\"0\" />\n"
    "            <ITask id=\"7\" beginTime=\"1200\" endTime=\"0\" />\n"
    "        </Project>\n"
    "    </Projects>\n"
    "</MonitorScheme>\n";

class tst_XmlMonitorScheme : public QObject
{
    Q_OBJECT

private slots:
    void loadSaveRoundTrip();
    void loadResults_data();
    void loadResults();
    void windowsFromFile_data();
    void windowsFromFile();
    void saveResults();
    void namesLoseCharactersXmlCannotHold();
    void emptySchemeAndTaskIds();
    void deletingTaskClearsPlanItems();
    void windowCountAndClones();
    void cyclicChannels();
    void unreadableFileIsNotSavedOver_data();
    void unreadableFileIsNotSavedOver();
    void nextIdPassesEveryStoredId_data();
    void nextIdPassesEveryStoredId();
    void copyFromReplacesEveryWindow();

private:
    QString write(const QByteArray &text);
    QTemporaryDir m_dir;
    // Raised before use, so the first file goes to folder s1. Separate folders keep files set
    // aside in one case out of the listings of another.
    int m_files = 0;
};

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
static QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the text in a folder of its own and returns the full path. The file closes when f goes out
// of scope, so the text is written out before the caller loads it.
QString tst_XmlMonitorScheme::write(const QByteArray &text)
{
    const QString path = m_dir.filePath(QStringLiteral("s%1/MonitorScheme.xml").arg(++m_files));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

void tst_XmlMonitorScheme::loadSaveRoundTrip()
{
    const QString path = write(kScheme);
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    QCOMPARE(scheme.TaskCount(), 2);
    XMLTask *lobby = scheme.FindTask("Lobby & gate");
    QVERIFY(lobby);
    QCOMPARE(lobby->GetId(), 3);
    QCOMPARE(lobby->GetWindowCount(), 4);
    // Windows are indexed from 0 while the file numbers them from 1: index 0 is wndNO 1.
    // FirstChannel also sets the cursor that the NextChannel call below moves on from.
    XMLChannel *c = lobby->GetTaskWindow(0)->FirstChannel();
    QVERIFY(c);
    QCOMPARE(c->m_deviceId, 12);
    QCOMPARE(c->m_streamType, 1);
    QCOMPARE(c->m_staySeconds, 10);
    QCOMPARE(lobby->GetTaskWindow(0)->NextChannel()->m_presetPos, -1);
    QCOMPARE(lobby->GetTaskWindow(1)->ChannelCount(), 0);
    // Lookup by id and by UTF-8 name must lead to the same object, not to equal copies.
    QCOMPARE(scheme.FindTask(7), scheme.FindTask("Nacht \xc3\xbc"));
    XMLProject *weekday = scheme.FindProject("Weekday");
    // A plan item is identified by its task id and begin time together.
    QVERIFY(weekday && weekday->HasItemTask(7, 1200));

    QCOMPARE(scheme.Save(), 0);
    // Compared byte for byte, so indentation, attribute order, escaping and the stored-text
    // comment all count.
    QCOMPARE(ReadAll(path), QByteArray(kScheme));

    // A saved item's end is written, never read back.
    weekday->FindItemTask(3, 480)->m_endTime = 30;
    QCOMPARE(scheme.Save(), 0);
    QVERIFY(ReadAll(path).contains("beginTime=\"480\" endTime=\"30\""));
    // Load replaces the projects, so weekday must not be used from here on; the next check looks
    // the project up again.
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    QCOMPARE(scheme.FindProject("Weekday")->FindItemTask(3, 480)->m_endTime, 0);
    // The reload put the end time back to 0, so saving gives the starting text once more.
    QCOMPARE(scheme.Save(), 0);
    QCOMPARE(ReadAll(path), QByteArray(kScheme));
}

void tst_XmlMonitorScheme::loadResults_data()
{
    QTest::addColumn<QByteArray>("file"); // "-" for no path, "?" for a missing file, "/" for a folder
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("tasks");
    QTest::addColumn<int>("channelsOfLastTask");

    // One complete task with one channel, with Tasks left open for a row to continue. Rows built
    // on it show that what was read before a fault stays loaded.
    const QByteArray head = "<MonitorScheme><Tasks idCreator=\"2\">"
                            "<Task id=\"1\" name=\"a\" windows=\"1\"><Window wndNO=\"1\">"
                            "<Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" />"
                            "</Window></Task>";
    // The results fall into groups: -101 for no path, -102 for a file that cannot be read or
    // parsed, -201 for a wrong root element and -202 for a missing attribute, which the error text
    // names.
    QTest::newRow("no path") << QByteArray("-") << -101 << "Invalid Param" << 0 << 0;
    QTest::newRow("missing file") << QByteArray("?") << -102 << "Load File Failed" << 0 << 0;
    QTest::newRow("folder") << QByteArray("/") << -102 << "Load File Failed" << 0 << 0;
    QTest::newRow("not well-formed") << QByteArray("<MonitorScheme><Tasks>") << -102 << "Load File Failed" << 0 << 0;
    QTest::newRow("no root") << QByteArray("<Schemes />") << -201 << "Not Found Root Node" << 0 << 0;
    // A root without Tasks or Projects is a valid, empty scheme.
    QTest::newRow("empty root") << QByteArray("<MonitorScheme />") << 0 << "" << 0 << 0;
    QTest::newRow("no idCreator") << QByteArray("<MonitorScheme><Tasks /></MonitorScheme>") << -202
                                  << "Not Found Attribute=[idCreator]" << 0 << 0;
    // Both id and name are missing; the error names id, and the task is not added.
    QTest::newRow("task without id or name")
        << QByteArray("<MonitorScheme><Tasks idCreator=\"1\"><Task windows=\"1\" /></Tasks></MonitorScheme>")
        << -202 << "Not Found Attribute=[id]" << 0 << 0;
    // The name is missing here as well, but the load stops at windows and reports that.
    QTest::newRow("task without windows")
        << QByteArray("<MonitorScheme><Tasks idCreator=\"1\"><Task id=\"1\" /></Tasks></MonitorScheme>")
        << -202 << "Not Found Attribute=[windows]" << 0 << 0;
    // The second task is already in the scheme when its window fails, so two tasks remain and the
    // last one has no channel.
    QTest::newRow("window without wndNO")
        << (head + "<Task id=\"2\" name=\"b\" windows=\"1\"><Window /></Task></Tasks></MonitorScheme>")
        << -202 << "Not Found Attribute=[wndNO]" << 2 << 0;
    // The channel before the faulty one is kept: the last task ends up with 1 channel, not 0 or 2.
    QTest::newRow("channel without presetPos")
        << (head + "<Task id=\"2\" name=\"b\" windows=\"1\"><Window wndNO=\"1\">"
                   "<Channel id=\"4\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" />"
                   "<Channel id=\"4\" no=\"1\" subStream=\"1\" timeSpan=\"5\" />"
                   "</Window></Task></Tasks></MonitorScheme>")
        << -202 << "Not Found Attribute=[presetPos]" << 2 << 1;
    // Tasks are read before the projects, so a fault in a plan item leaves the task from head and
    // its channel in place.
    QTest::newRow("plan item without beginTime")
        << (head + "</Tasks><Projects><Project name=\"p\"><ITask id=\"1\" endTime=\"3\" /></Project></Projects>"
                   "</MonitorScheme>")
        << -202 << "Not Found Attribute=[beginTime]" << 1 << 1;
    QTest::newRow("project without name")
        << QByteArray("<MonitorScheme><Projects><Project /></Projects></MonitorScheme>") << -202
        << "Not Found Attribute=[name]" << 0 << 0;
}

void tst_XmlMonitorScheme::loadResults()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QString, error);
    QFETCH(int, tasks);
    QFETCH(int, channelsOfLastTask);

    XMLMonitorScheme scheme;
    // Whatever was loaded before goes, except on a refused null path.
    QCOMPARE(scheme.Load(write(kScheme).toUtf8().constData()), 0);
    // Holds the bytes for as long as constData is in use by the Load below.
    QByteArray path;
    if (file == "?")
        path = m_dir.filePath("none/MonitorScheme.xml").toUtf8();
    else if (file == "/") {
        // A folder is created under the file's own name, so the path exists but cannot be read as
        // a file.
        path = m_dir.filePath("folder/MonitorScheme.xml").toUtf8();
        QVERIFY(QDir().mkpath(QString::fromUtf8(path)));
    }
    else if (file != "-")
        path = write(file).toUtf8();
    QCOMPARE(scheme.Load(file == "-" ? nullptr : path.constData()), result);
    QCOMPARE(QString::fromUtf8(scheme.GetLastError()), error);
    if (file == "-") {
        QCOMPARE(scheme.TaskCount(), 2); // left as it was
        return;
    }
    QCOMPARE(scheme.TaskCount(), tasks);
    if (tasks) {
        // The tasks are walked in file order to reach the last one. The surrounding check on the
        // count guarantees that at least one is found before last is used.
        XMLTask *last = nullptr;
        for (XMLTask *t = scheme.FirstTask(); t; t = scheme.NextTask())
            last = t;
        QCOMPARE(last->GetTaskWindow(0)->ChannelCount(), channelsOfLastTask);
        // The rows that keep tasks all start from head, whose idCreator is 2; the counter survives
        // a load that fails further on.
        QCOMPARE(scheme.GetIdCreator(), 2);
    }
}

void tst_XmlMonitorScheme::windowsFromFile_data()
{
    QTest::addColumn<QByteArray>("windowsAttr");
    QTest::addColumn<QByteArray>("windowElements");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("channelsPerWindow");

    // Windows 2 and 4 have no element but still exist, empty, because the count comes from the
    // windows attribute.
    QTest::newRow("gaps") << QByteArray("4")
                          << QByteArray("<Window wndNO=\"1\"><Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>"
                                        "<Window wndNO=\"3\"><Channel id=\"1\" no=\"2\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>")
                          << 4 << QList<int>{1, 0, 1, 0};
    // With two windows, numbers 0 and 3 are dropped. The two elements numbered 2 both fill the
    // window at index 1, which gives 0 and 2 channels.
    QTest::newRow("out-of-range windows ignored")
        << QByteArray("2")
        << QByteArray("<Window wndNO=\"0\"><Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>"
                      "<Window wndNO=\"3\"><Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>"
                      "<Window wndNO=\"2\"><Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>"
                      "<Window wndNO=\"2\"><Channel id=\"2\" no=\"0\" subStream=\"1\" timeSpan=\"5\" presetPos=\"0\" /></Window>")
        << 2 << QList<int>{0, 2};
    QList<int> zeros;
    for (int i = 0; i < 64; ++i)
        zeros << 0;
    QTest::newRow("above 64 clamped") << QByteArray("70") << QByteArray("<Window wndNO=\"64\" />") << 64 << zeros;
    // The count becomes 0, so even window 1 lies out of range and is dropped.
    QTest::newRow("negative clamped") << QByteArray("-3") << QByteArray("<Window wndNO=\"1\" />") << 0 << QList<int>{};
    // Text that is not a number reads as 0 and does not make the load fail.
    QTest::newRow("not a number") << QByteArray("x") << QByteArray() << 0 << QList<int>{};
}

void tst_XmlMonitorScheme::windowsFromFile()
{
    QFETCH(QByteArray, windowsAttr);
    QFETCH(QByteArray, windowElements);
    QFETCH(int, count);
    QFETCH(QList<int>, channelsPerWindow);

    const QString path = write("<MonitorScheme><Tasks idCreator=\"1\"><Task id=\"1\" name=\"t\" windows=\"" + windowsAttr
                               + "\">" + windowElements + "</Task></Tasks></MonitorScheme>");
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    XMLTask *task = scheme.FindTask(1);
    QCOMPARE(task->GetWindowCount(), count);
    QList<int> channels;
    for (int i = 0; i < count; ++i)
        channels << task->GetTaskWindow(i)->ChannelCount();
    QCOMPARE(channels, channelsPerWindow);
    // The index just past the last window gives null, also for a count of 0 and of 64.
    QVERIFY(!task->GetTaskWindow(count));

    // Saving writes one Window element per window, empty ones included.
    QCOMPARE(scheme.Save(), 0);
    // The search text ends in a space and is case-sensitive, so it matches opening Window elements
    // but neither closing tags nor the windows attribute.
    const QByteArray saved = ReadAll(path);
    QCOMPARE(saved.count("<Window "), count);
    // The count in use is written, not the text that was read: "70" is saved as 64, "-3" and "x"
    // as 0.
    QVERIFY(saved.contains("windows=\"" + QByteArray::number(count) + "\""));
}

void tst_XmlMonitorScheme::saveResults()
{
    XMLMonitorScheme scheme;
    // Nothing was loaded, so there is no path to write to.
    QCOMPARE(scheme.Save(), -101);
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Invalid Param"));

    // A folder that is not there: the load fails, the path stays, so does the save.
    const QString path = m_dir.filePath("gone/MonitorScheme.xml");
    QCOMPARE(scheme.Load(path.toUtf8().constData()), -102);
    scheme.AddTask("t", 1)->InitWindows(1);
    QCOMPARE(scheme.Save(), -102);
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Save File Failed"));
    // Only the folder was missing; once it exists the same Save succeeds without another Load.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QCOMPARE(scheme.Save(), 0);
    // The folder holds just the scheme file, so saving leaves no temporary file behind.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"MonitorScheme.xml"});
}

void tst_XmlMonitorScheme::namesLoseCharactersXmlCannotHold()
{
    // TinyXML would write "&#x01;", which XML 1.0 forbids.
    const QString path = m_dir.filePath("names/MonitorScheme.xml");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    XMLMonitorScheme scheme;
    // There is no file yet, so this Load fails; it is called only to give the scheme its path.
    scheme.Load(path.toUtf8().constData());
    // The literal is split because b is a hex digit: in one piece the escape would run on and
    // swallow it. The 0x01 is dropped on saving, while the tab, which XML 1.0 allows, is kept as a
    // character reference.
    scheme.AddTask("a\x01" "b\tc", 1)->InitWindows(1);
    scheme.AddProject("p\x1fq");
    QCOMPARE(scheme.Save(), 0);
    const QByteArray text = ReadAll(path);
    QVERIFY(text.contains("name=\"ab&#x09;c\""));
    QVERIFY(text.contains("name=\"pq\""));
}

void tst_XmlMonitorScheme::emptySchemeAndTaskIds()
{
    const QString path = write(kScheme);
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    QCOMPARE(scheme.AddTask("new", 2)->GetId(), 8); // idCreator 7 + 1
    // A null name or a null task is refused. The cast on the next line picks the overload that
    // takes a task object.
    QVERIFY(!scheme.AddTask(nullptr, 1));
    QCOMPARE(scheme.AddTask(static_cast<XMLTask *>(nullptr)), -1);

    scheme.ClearTasks();
    scheme.ClearProjects();
    QCOMPARE(scheme.Save(), 0);
    // With neither tasks nor projects only the bare root is written, without a Tasks element and
    // so without its idCreator.
    QCOMPARE(ReadAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n<MonitorScheme />\n"));
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    // The counter was not in the file, so it starts over: it reads 0 and the next task gets id 1,
    // although ids up to 8 were given out before.
    QCOMPARE(scheme.GetIdCreator(), 0);
    QCOMPARE(scheme.AddTask("first", 1)->GetId(), 1);
}

void tst_XmlMonitorScheme::deletingTaskClearsPlanItems()
{
    XMLMonitorScheme scheme;
    XMLTask *a = scheme.AddTask("a", 1);
    XMLTask *b = scheme.AddTask("b", 1);
    // Copied out first, because the task belongs to the scheme and must not be touched after
    // DeleteTask.
    const int aId = a->GetId();
    XMLProject *p1 = scheme.AddProject("p1");
    XMLProject *p2 = scheme.AddProject("p2");
    p1->AddItemTask(aId, 0, 0);
    p1->AddItemTask(b->GetId(), 60, 0);
    p1->AddItemTask(aId, 120, 0);
    p2->AddItemTask(aId, 300, 0);
    // Removes the task's items from both projects, whatever their begin time: p1 drops from three
    // items to the one for b, and p2 from one to none.
    QCOMPARE(scheme.DeleteTask(aId), 0);
    QCOMPARE(scheme.DeleteTask(aId), -1);
    QCOMPARE(p1->ItemCount(), 1);
    QCOMPARE(p2->ItemCount(), 0);
    QCOMPARE(scheme.DeleteTask("b"), 0);
    QCOMPARE(p1->ItemCount(), 0);
    // Deleting by an unknown name gives -1, but a null name gives 0.
    QCOMPARE(scheme.DeleteTask("b"), -1);
    QCOMPARE(scheme.DeleteTask(static_cast<const char *>(nullptr)), 0);
    // For projects it is the other way round: an unknown name gives 0 and null gives -1.
    QCOMPARE(scheme.DeleteProject("none"), 0);
    QCOMPARE(scheme.DeleteProject(nullptr), -1);
    QCOMPARE(scheme.DeleteProject("p1"), 0);
    QCOMPARE(scheme.FirstProject(), p2);
    // At the end of the list NextProject keeps returning null; it does not wrap round to the first
    // project.
    QVERIFY(!scheme.NextProject());
    QVERIFY(!scheme.NextProject());
}

void tst_XmlMonitorScheme::windowCountAndClones()
{
    XMLTask task(5, "a name that is longer than sixty-three bytes, so it is cut short here", 0);
    // The name is cut to 63 bytes, not refused.
    QCOMPARE(qstrlen(task.GetName()), 63u);
    // A task holds at most 64 windows, so 65 is refused.
    QCOMPARE(task.InitWindows(65), -1);
    QCOMPARE(task.InitWindows(4), 0);
    for (int i = 0; i < 4; ++i)
        task.GetTaskWindow(i)->AddChannel(1, i, 1, 5, 0);
    // Shrinking discards windows 1 to 3 with their channels. Growing back to 4 adds empty ones, so
    // window 0 keeps its channel and window 3 has none.
    QCOMPARE(task.SetWindowCount(1), 0);
    QVERIFY(!task.GetTaskWindow(1));
    QCOMPARE(task.SetWindowCount(4), 0);
    QCOMPARE(task.GetTaskWindow(0)->ChannelCount(), 1);
    QCOMPARE(task.GetTaskWindow(3)->ChannelCount(), 0);
    // A refused count changes nothing: the task still has 4 windows.
    QCOMPARE(task.SetWindowCount(-1), -1);
    QCOMPARE(task.GetWindowCount(), 4);

    XMLTask *copy = task.Clone();
    QCOMPARE(copy->GetId(), 5);
    QCOMPARE(copy->GetWindowCount(), 4);
    // The clone has windows and channels of its own, so clearing them in the copy leaves the
    // source as it was. The caller owns the clone and deletes it.
    QVERIFY(copy->GetTaskWindow(0) != task.GetTaskWindow(0));
    copy->GetTaskWindow(0)->ClearChannels();
    QCOMPARE(task.GetTaskWindow(0)->ChannelCount(), 1);
    // CopyFrom replaces the target's windows, so without care for this case a task would lose its
    // own windows before reading them.
    QCOMPARE(copy->CopyFrom(copy), 0); // copying onto itself keeps it
    QCOMPARE(copy->GetWindowCount(), 4);
    delete copy;

    XMLProject p("p");
    p.AddItemTask(1, 10, 0);
    XMLProject *pc = p.Clone();
    QCOMPARE(pc->ItemCount(), 1);
    // Unlike a task's CopyFrom, a project's adds to what is there: 1 item plus 1 gives 2, even
    // though both have the same id and begin time.
    QCOMPARE(pc->CopyFrom(&p), 0); // appends
    QCOMPARE(pc->ItemCount(), 2);
    QCOMPARE(pc->DeleteItemTask(1, 10), 0);
    // The begin time has to match exactly; 11 does not find the item at 10.
    QCOMPARE(pc->DeleteItemTask(1, 11), -1);
    delete pc;
}

void tst_XmlMonitorScheme::cyclicChannels()
{
    XMLWindow w(0);
    // A window without channels yields null, so a caller must be ready for it.
    QVERIFY(!w.NextCyclicChannel(true));
    XMLChannel *c1 = w.AddChannel(1, 0, 1, 5, 0);
    XMLChannel *c2 = w.AddChannel(1, 1, 1, 5, 0);
    XMLChannel *c3 = w.AddChannel(2, 0, 1, 5, 0);
    const QList<XMLChannel *> expected{c1, c2, c3, c1, c2};
    QList<XMLChannel *> turns;
    // Five turns over three channels show the wrap: after c3 comes c1 again.
    for (int i = 0; i < 5; ++i)
        turns << w.NextCyclicChannel(true);
    QCOMPARE(turns, expected);
    // Passing false starts the round over: the next turn would have been c3, but c1 comes back,
    // and the following true goes on to c2.
    QCOMPARE(w.NextCyclicChannel(false), c1);
    QCOMPARE(w.NextCyclicChannel(true), c2);
    // The read cursor is separate.
    QCOMPARE(w.FirstChannel(), c1);
    // This removes c1, on which the read cursor stands, so the cursor has to step back for
    // NextChannel to return c2 and not c3.
    QCOMPARE(w.DeleteChannel(1, 0), 0);
    QCOMPARE(w.DeleteChannel(9, 9), -1);
    QCOMPARE(w.NextChannel(), c2); // deleting behind the cursor skips nothing
    QCOMPARE(w.NextChannel(), c3);
    QVERIFY(!w.NextChannel());

    XMLWindow one(3);
    XMLChannel *only = one.AddChannel(1, 0, 1, 5, 0);
    // With a single channel each turn returns that same channel.
    QCOMPARE(one.NextCyclicChannel(true), only);
    QCOMPARE(one.NextCyclicChannel(true), only);
}

void tst_XmlMonitorScheme::unreadableFileIsNotSavedOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept"); // set aside by the Save after a change
    const QByteArray full(kScheme);
    QTest::newRow("truncated") << full.left(full.size() / 2) << true;
    // The length 11 is one NUL plus the ten characters of the tag. Without it the array would end
    // at the NUL and be empty.
    QTest::newRow("NUL byte") << QByteArray(full).replace("<Projects>", QByteArray("\0<Projects>", 11)) << true;
    QTest::newRow("no root") << QByteArray("<Schemes />") << true;
    QTest::newRow("missing attribute") << QByteArray("<MonitorScheme><Tasks /></MonitorScheme>") << true;
    // Loading an empty file fails too, but it holds nothing worth setting aside.
    QTest::newRow("empty file: nothing to keep") << QByteArray() << false;
}

void tst_XmlMonitorScheme::unreadableFileIsNotSavedOver()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    const QString path = write(content);
    XMLMonitorScheme scheme;
    // The exact code differs between the rows; what matters here is only that the load failed.
    QVERIFY(scheme.Load(path.toUtf8().constData()) != 0);
    scheme.AddTask("t", 1)->InitWindows(1);
    // The Save really writes; what did not load is kept under a name of its own.
    QCOMPARE(scheme.Save(), 0);
    QVERIFY(ReadAll(path).contains("name=\"t\""));
    const QFileInfo info(path);
    // A file set aside stays in the same folder, under the scheme's file name followed by ".bad-"
    // and a varying end.
    const QStringList aside = info.dir().entryList({info.fileName() + ".bad-*"}, QDir::Files);
    QCOMPARE(aside.size(), kept ? 1 : 0);
    if (kept)
        QCOMPARE(ReadAll(info.dir().filePath(aside.first())), content);
    // By now the file on disk is the scheme's own, so a second Save must not set another one
    // aside.
    QCOMPARE(scheme.Save(), 0);
    QCOMPARE(info.dir().entryList({info.fileName() + ".bad-*"}, QDir::Files).size(), aside.size());

    // A file that loads afterwards is saved again.
    const QString good = write(kScheme);
    QCOMPARE(scheme.Load(good.toUtf8().constData()), 0);
    scheme.AddTask("u", 1)->InitWindows(1);
    QCOMPARE(scheme.Save(), 0);
    QVERIFY(ReadAll(good).contains("name=\"u\""));
}

// The next id is one more than the larger of the stored counter and the highest task id, and at
// least 1. Counter 2 with ids 3, 9 and 4 gives 10.
void tst_XmlMonitorScheme::nextIdPassesEveryStoredId_data()
{
    QTest::addColumn<QByteArray>("idCreator");
    QTest::addColumn<QByteArray>("ids"); // stored task ids, comma-separated
    QTest::addColumn<int>("next");       // -1: no id left
    QTest::newRow("counter ahead") << QByteArray("7") << QByteArray("3,5") << 8;
    QTest::newRow("stale counter") << QByteArray("2") << QByteArray("3,9,4") << 10;
    QTest::newRow("negative counter") << QByteArray("-5") << QByteArray("") << 1;
    // One step below the limit still works: 2147483646 + 1 is 2147483647, the largest value a
    // 32-bit int holds.
    QTest::newRow("last id in use") << QByteArray("1") << QByteArray("2147483646") << 2147483647;
    // One more would overflow an int, so no id is handed out; the row below gets there through the
    // counter alone.
    QTest::newRow("largest id in use") << QByteArray("1") << QByteArray("2147483647") << -1;
    QTest::newRow("largest counter") << QByteArray("2147483647") << QByteArray("1") << -1;
}

void tst_XmlMonitorScheme::nextIdPassesEveryStoredId()
{
    QFETCH(QByteArray, idCreator);
    QFETCH(QByteArray, ids);
    QFETCH(int, next);
    QByteArray text = "<MonitorScheme><Tasks idCreator=\"" + idCreator + "\">";
    int n = 0;
    for (const QByteArray &id : ids.split(',')) {
        // Splitting an empty list yields one empty entry; skipping it leaves that row without
        // tasks.
        if (!id.isEmpty())
            text += "<Task id=\"" + id + "\" name=\"t" + QByteArray::number(++n) + "\" windows=\"1\" />";
    }
    text += "</Tasks></MonitorScheme>";
    const QString path = write(text);
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    const int before = scheme.TaskCount();

    // Starts with id -1, so the checks can tell an id given by the scheme from one left untouched.
    XMLTask *task = new XMLTask(-1, "new", 1);
    const int added = scheme.AddTask(task);
    if (next < 0) {
        QCOMPARE(added, -1);
        QCOMPARE(task->GetId(), -1);
        delete task; // refused: still the caller's
        // The overload that creates the task itself reports the same refusal with null, and the
        // count shows that nothing was added.
        QVERIFY(!scheme.AddTask("by name", 1));
        QCOMPARE(scheme.TaskCount(), before);
        return;
    }
    QCOMPARE(added, 0);
    QCOMPARE(task->GetId(), next);
    // The scheme keeps the very object passed in and owns it from here on, so this path does not
    // delete it.
    QCOMPARE(scheme.FindTask(next), task);
    QCOMPARE(scheme.TaskCount(), before + 1);
    // Saved and read back, the counter goes on from there.
    QCOMPARE(scheme.Save(), 0);
    // The reload replaces the tasks, so the task pointer is stale after this line.
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    // The saved counter is the last id given, not the next one: 10 for the row "stale counter".
    QCOMPARE(scheme.GetIdCreator(), next);
}

void tst_XmlMonitorScheme::copyFromReplacesEveryWindow()
{
    // A source without windows leaves the target with none; a window put in
    // with SetWindow beyond the count is freed, not overwritten (LeakSanitizer).
    XMLTask empty(3, "empty", 0);
    XMLTask target(1, "target", 2);
    target.InitWindows(2);
    target.GetTaskWindow(1)->AddChannel(1, 1, 1, 10, 0);
    QCOMPARE(target.CopyFrom(&empty), 0);
    QCOMPARE(target.GetWindowCount(), 0);
    // The id is taken over together with the windows, so the target changes from 1 to 3.
    QCOMPARE(target.GetId(), 3);
    // Goes through all the slots, not just the two that were filled, so no window can linger
    // beyond the count.
    for (int i = 0; i < XMLTask::MAX_WINDOWS; ++i)
        QVERIFY(!target.GetTaskWindow(i));

    XMLTask source(4, "source", 1);
    source.InitWindows(1);
    source.GetTaskWindow(0)->AddChannel(7, 0, 2, 30, 0);
    XMLTask set(5, "set", 0);
    // Passed to set by SetWindow, which takes ownership, so the test does not delete it.
    XMLWindow *loose = new XMLWindow(0);
    loose->AddChannel(9, 9, 1, 10, 0);
    QCOMPARE(set.SetWindow(loose), 0);
    QCOMPARE(set.CopyFrom(&source), 0);
    // The window must be a copy: sharing the source's would have both tasks free it.
    QVERIFY(set.GetTaskWindow(0) && set.GetTaskWindow(0) != source.GetTaskWindow(0));
    QCOMPARE(set.GetTaskWindow(0)->ChannelCount(), 1);
    // Device 7 comes from the source; 9 would mean that the loose window had survived the copy.
    QCOMPARE(set.GetTaskWindow(0)->ChannelAt(0)->m_deviceId, 7);
    QCOMPARE(QByteArray(set.GetName()), QByteArray("source"));
}

// The store needs no windows or screen, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(tst_XmlMonitorScheme)
#include "tst_xmlmonitorscheme.moc"
