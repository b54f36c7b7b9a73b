/*
 * Sets up what the tour pages need without the rest of the program, then works them as a user
 * would: it loads devices and tours from XML text into the data manager, puts the list and the
 * editor into one window, presses their buttons by object name and drops made-up drag data on
 * them. The data manager, the device list model and the application context are single instances
 * shared by all of it, so Setup has to come before the pages and the channel drags, and Teardown
 * after the last use of either. Results are read from the widgets, the saved file or the inbox.
 */
#ifndef TOURFIXTURE_H
#define TOURFIXTURE_H

#include "../widgets/widgetfixture.h"

#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "data/treeiteminfo.h"
#include "tours/monitorplantable.h"
#include "tours/monitorplanwidget.h"
#include "tours/monitortasklist.h"
#include "tours/xmlmonitorscheme.h"
#include "widgets/mylistitem.h"
#include "widgets/mytableitem.h"
#include "widgets/tipsdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <utility>

// Devices: 10 "Hall" (4 channels), 11 unnamed at 127.0.0.11 (2 channels).
static const char kTourData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Hall\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "    <Device ID=\"11\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.11\" Port=\"8001\" UserName=\"u\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
    "</OrgInfo>\n";

// A: id 3, 4 windows, planned by project P. B: id 5, 16 windows, a channel
// in window 10 and one of the deleted device 99 in window 1.
static const char kTourScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<MonitorScheme>\n"
    "    <Tasks idCreator=\"5\">\n"
    "        <Task id=\"3\" name=\"A\" windows=\"4\">\n"
    "            <Window wndNO=\"1\"><Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"20\" presetPos=\"0\" /></Window>\n"
    "            <Window wndNO=\"2\"><Channel id=\"11\" no=\"1\" subStream=\"2\" timeSpan=\"30\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "        <Task id=\"5\" name=\"B\" windows=\"16\">\n"
    "            <Window wndNO=\"1\"><Channel id=\"99\" no=\"0\" subStream=\"1\" timeSpan=\"20\" presetPos=\"0\" />"
    "<Channel id=\"10\" no=\"2\" subStream=\"1\" timeSpan=\"40\" presetPos=\"0\" /></Window>\n"
    "            <Window wndNO=\"10\"><Channel id=\"10\" no=\"3\" subStream=\"1\" timeSpan=\"50\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "    </Tasks>\n"
    "    <Projects>\n"
    "        <Project name=\"P\"><ITask id=\"3\" beginTime=\"60\" endTime=\"0\" /><ITask id=\"5\" beginTime=\"120\" endTime=\"0\" /></Project>\n"
    "    </Projects>\n"
    "</MonitorScheme>\n";

// Translations that show which key a text came from.
static const char kTourStrings[] =
    "System.Prompt=PROMPT\n"
    "Tip.Task name is empty or longer than 64!=NAME\n"
    "Tip.This task has exits!=EXISTS\n"
    "Tip.Please first stop the task!=STOP\n"
    "Tip.Create task failed!=CREATE\n"
    "Tip.Saving the tours failed!=WRITE\n"
    "Tip.Add new monitor task=Added\n"
    "Tip.Edit monitor task=Changed\n"
    "Tip.Del monitor task=Deleted\n"
    "Monitor.SubStram=Sub\n"
    "Monitor.MainStram=Main\n";

// Answers every message box by pressing its OK button and keeps its texts.
class CTipAnswerer : public QObject
{
public:
    // A modal box runs its own event loop and holds up the code that opened it. The timer fires
    // inside that loop and presses the button from there, so a test that makes one before the box
    // opens gets control back.
    CTipAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Answer(); });
        m_timer.start();
    }
    QStringList texts; // every non-empty label of each box, joined by "|"

private:
    void Answer()
    {
        auto *tip = qobject_cast<TipsDlg *>(QApplication::activeModalWidget());
        if (!tip || !tip->isVisible())
            return;
        QStringList parts;
        for (const QLabel *label : tip->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                parts << label->text();
        }
        // Kept before the click, which may take the box and its labels away. Labels holding
        // PROMPT, nothing and NAME give "PROMPT|NAME".
        texts << parts.join(QLatin1Char('|'));
        if (auto *ok = tip->findChild<QToolButton *>(QStringLiteral("m_OKBtn")))
            ok->click();
    }
    QTimer m_timer;
};

// A run folder with the language strings, the devices of kTourData loaded
// and MonitorScheme.xml loaded from the given text.
class CTourFixture
{
public:
    void Setup(const QByteArray &scheme = QByteArray(kTourScheme))
    {
        // Cleared so that the run does not depend on the environment the test was started in.
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
        m_run = std::make_unique<CWidgetFixture>();
        m_run->Activate(kTourStrings);
        folder = m_run->Path(QStringLiteral("User/admin"));
        m_run->Write(QStringLiteral("User/admin/data.xml"), kTourData);
        schemePath = folder + QStringLiteral("/MonitorScheme.xml");
        m_run->Write(QStringLiteral("User/admin/MonitorScheme.xml"), scheme);
        CDataManager *dm = CDataManager::GetInstance();
        // Set by hand in place of a log-in, and before LoadGroups and LoadDevices, which are given
        // no path.
        dm->m_userName = QStringLiteral("admin");
        dm->m_userFolder = folder;
        dm->LoadGroups();
        dm->LoadDevices();
        Scheme()->Load(schemePath.toUtf8().constData());
        // Called for its effect alone: the model is there from now on, after the devices are
        // loaded.
        CMyDeviceListModel::GetInstance();
        // Teardown does not release the application context, so run state and waiting messages of
        // an earlier test would still be there. Once the loop below has emptied the inbox, Inbox()
        // gives only what was posted after Setup.
        AppRunState &state = CAppContext::GetInstance()->m_runState;
        state.monitorPlanRunning = 0;
        state.monitorTaskName.clear();
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0) {
        }
    }
    void Teardown()
    {
        // The reverse of Setup: first the model, then the data manager, and last the run folder
        // they were loaded from.
        CMyDeviceListModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
        m_run.reset();
    }
    static XMLMonitorScheme *Scheme() { return CDataManager::GetInstance()->GetMonitorScheme(); }
    QByteArray FileBytes() const
    {
        // A file that does not open gives the same empty bytes as an empty one.
        QFile f(schemePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file as another reader sees it.
    std::unique_ptr<XMLMonitorScheme> FileScheme() const
    {
        // A separate object, not the data manager's, so it shows what was saved and not what is
        // merely held in memory.
        auto s = std::make_unique<XMLMonitorScheme>();
        s->Load(schemePath.toUtf8().constData());
        return s;
    }
    // Every record posted to the inbox, oldest first.
    static QList<MdlMessage> Inbox()
    {
        // The records are taken out, so a second call gives only what came in between; keep the
        // list to check it twice.
        QList<MdlMessage> out;
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
            out << m;
        return out;
    }

    QString folder;
    QString schemePath;

private:
    std::unique_ptr<CWidgetFixture> m_run;
};

// The list and the editor wired as the business page wires them.
struct CTourPages
{
    CTourPages()
    {
        host.resize(1000, 700);
        auto *row = new QHBoxLayout(&host);
        list = new CMonitorTaskList(&host);
        editor = new CMonitorPlanWidget(&host);
        row->addWidget(list);
        row->addWidget(editor, 1);
        QObject::connect(list, &CListManageBase::itemCreated, editor, &CMonitorPlanWidget::newTaskCreated);
        QObject::connect(list, QOverload<CMyListItem *>::of(&CMyCtrlList::currentItemChanged), editor,
                         &CMonitorPlanWidget::changeCurrentTask);
        QObject::connect(editor, &CMonitorPlanWidget::taskNameChanged, list, &CMonitorTaskList::setCurrentItemText);
        QObject::connect(editor, &CMonitorPlanWidget::saveAll, list, &CMonitorTaskList::onSaveTasks);
        host.show();
        // The connections are made by now, so this first selection reaches the editor as a user's
        // click would. With no tours nothing is selected.
        if (list->count() > 0)
            list->setCurrentItem(list->item(0), true);
    }
    CMyListItem *Entry(const QString &text) const
    {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->ItemText() == text)
                return list->item(i);
        }
        // Null tells a test that no entry has this text; of several alike the first is given.
        return nullptr;
    }
    void Select(CMyListItem *entry) { list->setCurrentItem(entry, true); }
    QLineEdit *Name() const { return editor->findChild<QLineEdit *>(QStringLiteral("TaskNameEdit")); }
    QComboBox *Combo(const char *name) const { return editor->findChild<QComboBox *>(QLatin1String(name)); }
    QSpinBox *Spin(const char *name) const { return editor->findChild<QSpinBox *>(QLatin1String(name)); }
    // The name has to be that of a button in the editor, as the result of the search is used
    // unchecked.
    void Click(const char *name) const { editor->findChild<QPushButton *>(QLatin1String(name))->click(); }
    void SetWindows(const QString &count) const
    {
        QComboBox *c = Combo("WndNumComboBox");
        // The count is looked up as the text shown, such as "16". A text not in the box gives -1,
        // which leaves nothing selected.
        c->setCurrentIndex(c->findText(count));
    }

    // Parent of the list and the editor: its destructor deletes both, so their pointers last as
    // long as this struct.
    QWidget host;
    CMonitorTaskList *list = nullptr;
    CMonitorPlanWidget *editor = nullptr;
};

// Drag data of the device list model's channel items, in the order given.
inline QMimeData *ChannelDrag(const QList<QPair<int, int>> &channels)
{
    CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
    QModelIndexList indexes;
    for (const auto &c : channels) {
        // Searched anew for each pair, over the whole tree and without a limit on hits, so the
        // indexes follow the caller's order. The pair {10, 2} picks the item with id 10 and
        // channel 2; a pair that no item matches adds nothing.
        const QModelIndexList all = m->match(m->index(0, 0), TreeItemKindRole, QStringLiteral("C"), -1,
                                             Qt::MatchRecursive | Qt::MatchExactly);
        for (const QModelIndex &i : all) {
            const TreeItemInfo *info = TreeItemInfoOf(i);
            if (info && info->id == c.first && info->channel == c.second)
                indexes << i;
        }
    }
    return m->mimeData(indexes);
}

// Drag data in the item-model format whose role-33 values are the given numbers.
inline QMimeData *ForeignDrag(const QList<qlonglong> &values)
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    int row = 0;
    for (qlonglong v : values) {
        QMap<int, QVariant> roles;
        roles.insert(Qt::DisplayRole, QStringLiteral("x"));
        roles.insert(TreeItemInfoRole, v);
        // Qt's item format is row, column and a map of roles for each item, one after the other.
        // The values 7 and 8 are written as 0, 0, {x, 7} and 1, 0, {x, 8}.
        stream << row++ << 0 << roles;
    }
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), encoded);
    return data;
}

// Drops the data onto the widget; true when the drop was accepted. The
// event goes to the widget itself: the application's delivery would pass a
// drop on to a parent, and the offscreen platform runs no real drags.
inline bool Drop(QWidget *target, QMimeData *data)
{
    // Takes the data over and deletes it on return, so each drop needs data of its own. Declared
    // before the event, which holds a bare pointer to it.
    std::unique_ptr<QMimeData> owned(data);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so that true can come only from the widget's own handling.
    event.setAccepted(false);
    // QWidget's event() is protected, QObject's is public. The call is virtual, so it still runs
    // the widget's own version.
    static_cast<QObject *>(target)->event(&event);
    return event.isAccepted();
}

// The table's rows' cells (without the info texts), in row-id order.
inline QList<QStringList> Rows(const CMyCtrlTable *table)
{
    QList<QStringList> out;
    for (const CMyTableItem *row : table->items())
        out << row->texts().mid(0, CMonitorPlanTable::ColumnCount);
    return out;
}

#endif
