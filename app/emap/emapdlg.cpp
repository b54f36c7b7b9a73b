/*
 * Shows the maps of the map file as a tree beside a map view, and passes alarms on to that view.
 * LoadMapFile parses the file, RebuildTree hands its sections to the view and fills the tree, and
 * each tree row keeps in its item data what a later click or device removal needs. The tree code
 * and the view share the elements of m_doc, so the document has to outlive whatever still points
 * into it. Alarms from other threads come in through sig_emapAlarm, so that the view is touched on
 * the window's own thread.
 */
#include "emapdlg.h"

#include "mapfile.h"
#include "maplabelitem.h"
#include "mapscene.h"
#include "mapview.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "widgets/picturebutton.h"
#include "widgets/topmovewiget.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <tinyxml.h>

namespace {

QString Tr(const char *key) { return CInitLanguage::Translate(QString::fromUtf8(key)); }

// A missing attribute and one that is not a number are treated alike: both give the fallback.
int IntAttribute(TiXmlElement *e, const char *name, int fallback)
{
    int v = fallback;
    return e->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : fallback;
}

// Accepts a null element; that and a missing attribute both read as an empty string.
QString Text(TiXmlElement *e, const char *name)
{
    const char *v = e ? e->Attribute(name) : nullptr;
    return QString::fromUtf8(v ? v : "");
}

// Only whether the lookup succeeds matters here, but a device that was found still has to be
// released, as in AddSceneItem.
bool DeviceExists(int id)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(id);
    if (!device)
        return false;
    device->Release();
    return true;
}

} // namespace

// The order matters: BuildForm makes the widgets the other steps use, the icons have to be loaded
// before LoadMapFile gives them to the tree rows, and the slots can be connected by name only once
// the named buttons exist.
CEMapDlg::CEMapDlg(QWidget *parent)
    : QDialog(parent)
{
    BuildForm();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Emap.Emap"));
    m_topWidget->installEventFilter(this);
    m_logo->installEventFilter(this);
    // Once, not tiled: the logo strip is wider than the picture.
    m_logo->setStyleSheet(QStringLiteral("QWidget{background-image:url(%1/../Resources/NVRLogoText.png);"
                                         "background-repeat:no-repeat;}")
                              .arg(CAppContext::ProgramFolder()));
    CAppContext *context = CAppContext::GetInstance();
    m_mapIcon = QIcon(context->IconFile(QStringLiteral("map")));
    m_cameraIcon = QIcon(context->IconFile(QStringLiteral("CameraConnected")));
    LoadMapFile();
    m_tree->show();
    ApplySkin();
    // Queued across threads: the device controller calls from its own.
    connect(this, &CEMapDlg::sig_emapAlarm, this, &CEMapDlg::onEmapAlarm);
    QMetaObject::connectSlotsByName(this);
}

CEMapDlg::~CEMapDlg()
{
    // The view's maps point into the document: the view goes first.
    delete m_view;
    m_view = nullptr;
    delete m_doc;
}

// The object names set here are more than labels: ApplySkin finds widgets by them, its style
// sheets select on them, and the on_..._clicked slots are connected through them. Change a name in
// all of these places together.
void CEMapDlg::BuildForm()
{
    setObjectName(QStringLiteral("CEMapDlg"));
    resize(830, 516);
    setStyleSheet(QStringLiteral("QToolButton{background:rgba(255, 255, 255, 0);}"));
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("topWiget"));
    top->setMinimumHeight(40);
    top->setMaximumHeight(64);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setSpacing(0);
    topLayout->setContentsMargins(0, 0, 0, 0);
    m_logo = new CTopMoveWiget(top);
    m_logo->setObjectName(QStringLiteral("TextLogoWidget"));
    m_logo->setFixedWidth(400);
    m_logo->setMinimumHeight(20);
    m_logo->setMaximumHeight(40);
    m_topWidget = new CTopMoveWiget(top);
    m_topWidget->setObjectName(QStringLiteral("m_topWidget"));
    m_topWidget->setMinimumHeight(20);
    m_topWidget->setMaximumHeight(40);
    m_topWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    topLayout->addWidget(m_logo);
    topLayout->addWidget(m_topWidget);
    // A child of the title strip but in none of its layouts, so eventFilter has to keep it at the
    // right-hand end.
    m_sysButton = new QWidget(m_topWidget);
    m_sysButton->setObjectName(QStringLiteral("sysButton"));
    // Keeps the title bar's bare skin colour off the buttons' pictures.
    m_sysButton->setStyleSheet(QStringLiteral("QToolButton{background:transparent;}"));
    auto *sysLayout = new QHBoxLayout(m_sysButton);
    sysLayout->setObjectName(QStringLiteral("m_sysbtnLayout"));
    sysLayout->setContentsMargins(0, 0, 0, 0);
    for (const char *name : {"Minibtn", "maxBtn", "closeBtn"}) {
        auto *button = new CPictureButton(m_sysButton);
        button->setObjectName(QString::fromLatin1(name));
        sysLayout->addWidget(button);
    }
    // Checkable, so that clicked(bool) tells on_maxBtn_clicked whether to fill the screen or go
    // back.
    findChild<CPictureButton *>(QStringLiteral("maxBtn"))->setCheckable(true);
    findChild<CPictureButton *>(QStringLiteral("closeBtn"))->setStyleSheet(QStringLiteral("QToolButton{border:0px;}\n"));
    outer->addWidget(top);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("m_structureTree"));
    m_tree->setFixedWidth(210);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    body->addWidget(m_tree);
    auto *mapWidget = new QWidget(this);
    mapWidget->setObjectName(QStringLiteral("m_mapWidget"));
    m_mapLayout = new QVBoxLayout(mapWidget);
    m_mapLayout->setObjectName(QStringLiteral("m_mapLayout"));
    m_mapLayout->setSpacing(0);
    body->addWidget(mapWidget);
    outer->addLayout(body);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("statusBar"));
    status->setFixedHeight(25);
    outer->addWidget(status);
}

void CEMapDlg::ApplySkin()
{
    CAppContext *context = CAppContext::GetInstance();
    m_topWidget->setStyleSheet(QStringLiteral("QWidget#m_topWidget{\t\tbackground-image:url(%1);}")
                                   .arg(context->IconFile(QStringLiteral("titleBack"))));
    const QString border = context->m_borderColor.name();
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget{border:1px solid %1;%2}")
                              .arg(border, context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    findChild<QWidget *>(QStringLiteral("m_mapWidget"))
        ->setStyleSheet(QStringLiteral("QWidget#m_mapWidget{border:1px solid %1;%2}")
                            .arg(border, context->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    const struct { const char *name; const char *section; } buttons[] = {
        {"Minibtn", "MainWig_Min_Btn"}, {"closeBtn", "MainWig_Close_Btn"}, {"maxBtn", "MainWig_MaxNorm_Chk"}};
    for (const auto &b : buttons) {
        auto *button = findChild<CPictureButton *>(QString::fromLatin1(b.name));
        context->StyleButton(button, QString::fromLatin1(b.section));
        // A skin that gives no size leaves 0 here, and the button then keeps the size it has.
        if (context->m_sysSingleWidth > 0 && context->m_sysSingleHeight > 0)
            button->setFixedSize(context->m_sysSingleWidth, context->m_sysSingleHeight);
    }
    if (context->GetOemType() == 2)
        m_logo->setMinimumSize(465, 40);
    if (context->m_sysButtonWidth > 0 && context->m_sysButtonHeight > 0)
        m_sysButton->setFixedSize(context->m_sysButtonWidth, context->m_sysButtonHeight);
    m_sysButton->layout()->setSpacing(context->m_sysButtonSpace);
    findChild<QWidget *>(QStringLiteral("topWiget"))
        ->setStyleSheet(context->SkinValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    findChild<QWidget *>(QStringLiteral("statusBar"))
        ->setStyleSheet(context->SkinValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
}

void CEMapDlg::EmitEmapAlarm(ulong device, int channel, int channelType, int state)
{
    emit sig_emapAlarm(device, channel, channelType, state);
}

// A clear travels as an ordinary alarm signal with channel 0, type -1 and state 0. Sharing the
// signal keeps the order: an alarm and a clear sent one after the other from the same thread reach
// the view in that order.
void CEMapDlg::ClearDeviceAlarm(ulong device, int)
{
    emit sig_emapAlarm(device, 0, -1, 0);
}

void CEMapDlg::onEmapAlarm(ulong device, int channel, int channelType, int state)
{
    if (m_view)
        m_view->on_emapAlarm(device, channel, channelType, state);
}

void CEMapDlg::onUpdateMap()
{
    LoadMapFile();
}

// Parses into a fresh document, so a failed reload leaves the shown map untouched and the
// unique_ptr frees the attempt. On success the order is: make the new document current, rebuild
// from it, then delete the old one.
void CEMapDlg::LoadMapFile()
{
    std::unique_ptr<TiXmlDocument> doc(new TiXmlDocument);
    CMapFile file(MapFilePath());
    // A reload that does not parse keeps what is shown; the first load shows the empty skeleton.
    if (file.Load(doc.get()) == MapFileState::Unreadable && m_doc)
        return;
    TiXmlDocument *old = m_doc;
    m_doc = doc.release();
    RebuildTree();
    // Only now does nothing point into the old document any more.
    delete old;
}

// Fills the view and the tree from m_doc. The first call creates the view and makes the
// connections; later calls reuse both, so that a click is not delivered twice. Without a maps
// section the tree stays empty.
void CEMapDlg::RebuildTree()
{
    m_placed.clear();
    const MapSections sections = FindMapSections(m_doc);
    m_mapInfo = sections.maps;
    if (!m_view) {
        m_view = new CMapView(false, this);
        m_mapLayout->addWidget(m_view);
        m_view->loadScenes(m_mapInfo, sections.images);
        connect(m_view, QOverload<void *>::of(&CMapView::itemClicked), this, &CEMapDlg::mapItemClicked);
        connect(m_tree, &QTreeWidget::itemClicked, this, &CEMapDlg::onTreeItemClicked);
    } else {
        // The shown map's id and centre are noted before loadScenes replaces the maps, and used
        // afterwards to return the user to the same spot. An id of 0 stands for no map shown, and
        // then nothing is restored.
        CMapScene *shown = m_view->currentScene();
        const int id = shown ? shown->id() : 0;
        const QPointF centre = m_view->centre();
        m_view->loadScenes(m_mapInfo, sections.images);
        m_tree->clear();
        if (id > 0)
            m_view->switchMapScene(id, centre);
    }
    if (!m_mapInfo)
        return;
    for (TiXmlElement *scene = m_mapInfo->FirstChildElement("SCENE"); scene; scene = scene->NextSiblingElement("SCENE"))
        AddSceneItem(scene);
}

// Adds one map as a top-level row with its hot spots as children. A scene without a readable id,
// or with an id already in m_placed, is skipped, so of two scenes with the same id the first one
// wins.
void CEMapDlg::AddSceneItem(TiXmlElement *scene)
{
    int id = 0;
    if (scene->QueryIntAttribute("id", &id) != TIXML_SUCCESS || m_placed.contains(id))
        return;
    m_placed.append(id);
    auto *entry = new QTreeWidgetItem(m_tree);
    TiXmlElement *image = m_view->findImage(id);
    if (!image)
        return;
    entry->setText(0, Text(image, "name"));
    entry->setData(0, RoleId, id);
    entry->setData(0, RoleKind, QStringLiteral("SCENE"));
    entry->setIcon(0, m_mapIcon);
    for (TiXmlElement *child = scene->FirstChildElement(); child; child = child->NextSiblingElement()) {
        int childId = 0;
        if (child->QueryIntAttribute("id", &childId) != TIXML_SUCCESS)
            continue;
        QTreeWidgetItem *spot = nullptr;
        if (child->ValueStr() == "IDEV") {
            // A hot spot whose device is unknown gets no row, though its element stays in the
            // document.
            DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(childId);
            if (!device)
                continue;
            // Channels are stored from 0 and shown from 1. With channel="3" and the name "Gate",
            // type 1 gives "Gate:4", while type 0 puts the translated "AlarmChannel" text before
            // the 4. A missing channel shows 0, and a missing type counts as 1.
            const int channel = child->Attribute("channel") ? IntAttribute(child, "channel", 0) + 1 : 0;
            const int type = IntAttribute(child, "channelType", 1);
            QString name = QString::fromUtf8(device->DevName);
            if (type == 0 && name.isEmpty())
                name = QString::fromUtf8(device->Adress);
            // Released only now because the name and address are copied from the device just
            // above; from here on only the copies are used.
            device->Release();
            spot = new QTreeWidgetItem(entry);
            spot->setText(0, type != 0 ? QStringLiteral("%1:%2").arg(name).arg(channel)
                                       : QStringLiteral("%1:%2%3").arg(name, Tr("AlarmChannel")).arg(channel));
            spot->setData(0, RoleId, childId);
            spot->setIcon(0, m_cameraIcon);
        } else if (child->ValueStr() == "IIMG") {
            spot = new QTreeWidgetItem(entry);
            if (TiXmlElement *linked = m_view->findImage(childId)) {
                spot->setText(0, Text(linked, "name"));
                spot->setData(0, RoleId, childId);
                spot->setIcon(0, m_mapIcon);
            } else {
                // The linked picture is gone: the link says so rather than borrowing another entry's text.
                spot->setText(0, Tr("Tip.Map source error!"));
            }
        } else {
            continue;
        }
        // The element's own name becomes the row's kind, which clicks and RemoveDeviceItems go by.
        // The position stays text until a click converts it, and text that is not a number then
        // counts as 0.
        spot->setData(0, RoleKind, QString::fromUtf8(child->Value()));
        spot->setData(0, RolePosX, Text(child, "posx"));
        spot->setData(0, RolePosY, Text(child, "posy"));
    }
}

// A map row shows its map. A hot spot row first shows the map of its parent row and then centres
// on the spot, because the coordinates belong to that map.
void CEMapDlg::onTreeItemClicked(QTreeWidgetItem *item)
{
    if (!item || !m_view)
        return;
    if (item->data(0, RoleKind).toString() == QLatin1String("SCENE")) {
        m_view->showScene(item->data(0, RoleId).toInt());
        return;
    }
    QTreeWidgetItem *parent = item->parent();
    if (!parent)
        return;
    m_view->showScene(parent->data(0, RoleId).toInt());
    m_view->centerAt(item->data(0, RolePosX).toString().toInt(), item->data(0, RolePosY).toString().toInt());
}

// The cast from void* checks nothing, so the signal must carry a CMapLabelItem. For a link, the
// target map's id sits above the low ten bits of the key: 10241029 >> 10 gives 10001.
void CEMapDlg::mapItemClicked(void *item)
{
    auto *spot = static_cast<CMapLabelItem *>(item);
    if (spot && m_view && spot->kind() == CMapLabelItem::MapLink)
        m_view->showScene(spot->key() >> 10);
}

// The result means different things by kind. For a hot spot, true tells the caller to delete the
// row; for a map, it says that some child rows were deleted, and the map row itself stays. Device
// 0 matches the hot spots whose device can no longer be found.
bool CEMapDlg::RemoveDeviceItems(QTreeWidgetItem *item, long device)
{
    const QString kind = item->data(0, RoleKind).toString();
    if (kind == QLatin1String("SCENE")) {
        bool removed = false;
        // The index moves on only when nothing was deleted: deleting row 1 of three makes the old
        // row 2 the new row 1, which must be looked at next.
        for (int i = 0; i < item->childCount();) {
            QTreeWidgetItem *child = item->child(i);
            if (RemoveDeviceItems(child, device)) {
                delete child;
                removed = true;
            } else {
                ++i;
            }
        }
        return removed;
    }
    if (kind != QLatin1String("IDEV"))
        return false;
    const int id = item->data(0, RoleId).toInt();
    return device != 0 ? id == device : !DeviceExists(id);
}

void CEMapDlg::slot_DelDevice(long device, long)
{
    bool removed = false;
    // The call stands left of the || on purpose: the other way round, the first removal would stop
    // the remaining maps from being searched.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        removed = RemoveDeviceItems(m_tree->topLevelItem(i), device) || removed;
    if (removed && m_view)
        m_view->refreshScene();
}

// Does not look at the group: it drops the rows of devices that are no longer found, so the
// devices must be gone from the data manager before this is called.
void CEMapDlg::slot_DelGroupOrg(long)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        RemoveDeviceItems(m_tree->topLevelItem(i), 0);
}

void CEMapDlg::on_Minibtn_clicked()
{
    showMinimized();
}

void CEMapDlg::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        // The geometry is saved before the window grows, as the unchecked branch has no other
        // source for the old size and place.
        m_normalGeometry = geometry();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else {
        setGeometry(m_normalGeometry);
    }
}

// Hidden rather than destroyed, so the loaded maps stay and alarms still reach the view.
void CEMapDlg::on_closeBtn_clicked()
{
    hide();
}

bool CEMapDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the window buttons one pixel short of the right edge: a strip 430 wide with buttons 90
    // wide puts them at x = 339. The event itself is still passed on.
    if (watched == m_topWidget && event->type() == QEvent::Resize)
        m_sysButton->move(m_topWidget->width() - m_sysButton->width() - 1, 0);
    return QDialog::eventFilter(watched, event);
}
