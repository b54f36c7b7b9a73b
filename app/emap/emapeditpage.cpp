/*
 * Edits the maps in an in-memory document: pictures are added to and removed from a strip, opened
 * in an editable map view, and written to disk only by Save. LoadMapFile reads the file and builds
 * the device tree, strip and view; Recover throws the document away and runs it again. m_imgInfo,
 * m_mapInfo, m_globalId, the strip's entries and the view's maps all refer to elements inside
 * m_doc, which sets the order of every teardown. m_changed records unsaved edits and decides
 * whether onShowWaringMesaage asks anything.
 */
#include "emapeditpage.h"

#include "editmapsources.h"
#include "listwidgetwithdrag.h"
#include "mapfile.h"
#include "maplabelitem.h"
#include "mapscene.h"
#include "mapview.h"
#include "mylistwidgetitem.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/mydevicelistmodemodel.h"
#include "widgets/myfiltertreeview.h"
#include "widgets/picturebutton.h"
#include "widgets/tipsdlg.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <tinyxml.h>

namespace {

QString Tr(const char *key) { return CInitLanguage::Translate(QString::fromUtf8(key)); }

// Asks with the program's message box; true for OK.
bool Ask(const QString &text, bool withCancel)
{
    TipsDlg tip;
    // ShowTip's third argument is true for a box with OK alone, hence the negation; a result of 1
    // is taken as OK.
    return tip.ShowTip(text, Tr("System.Prompt"), !withCancel, 0) == 1;
}

QLabel *NewLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

CPictureButton *NewButton(const char *name, QWidget *parent, int w, int h)
{
    auto *button = new CPictureButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(w, h);
    return button;
}

} // namespace

// BuildForm has to come first, as the later steps use its widgets directly or find them by name.
// The flags are reset after LoadMapFile, so a change reported while loading would not count as an
// edit.
CEMapEditPage::CEMapEditPage(QWidget *parent)
    : QWidget(parent)
{
    BuildForm();
    LoadMapFile();
    connect(m_list, &CListWidgetWithDrag::itemRclicked, this, &CEMapEditPage::listItemRclicked);

    findChild<QLabel *>(QStringLiteral("label"))->setText(Tr("Emap.Preview"));
    findChild<QLabel *>(QStringLiteral("label_3"))->setText(Tr("Emap.Name"));
    findChild<QLabel *>(QStringLiteral("label_2"))->setText(Tr("Emap.Please drag the picture to emap for adding hot point"));
    findChild<CPictureButton *>(QStringLiteral("newMapSource"))->setText(Tr("Emap.Add picture"));
    findChild<CPictureButton *>(QStringLiteral("saveBtn"))->setText(Tr("Emap.Save"));
    findChild<CPictureButton *>(QStringLiteral("clearBtn"))->setText(Tr("Emap.Clear"));
    findChild<CPictureButton *>(QStringLiteral("backBtn"))->setText(Tr("Emap.Recover"));
    m_ctrlDown = false;
    m_changed = false;
    ApplySkin();
    QMetaObject::connectSlotsByName(this);
    // The viewer's onUpdateMap is connected by the main window, which keeps the viewer.
}

CEMapEditPage::~CEMapEditPage()
{
    // The view's maps point into the document: the view goes first.
    delete m_view;
    m_view = nullptr;
    delete m_doc;
}

// The object names are part of the wiring: findChild and the style sheets look widgets up by them,
// and slots such as on_saveBtn_clicked and on_mapSourceList_itemActivated are connected through
// them.
void CEMapEditPage::BuildForm()
{
    setObjectName(QStringLiteral("CEMapEditPage"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    m_mapArea = new QWidget(this);
    m_mapArea->setObjectName(QStringLiteral("widget"));
    m_mapLayout = new QVBoxLayout(m_mapArea);
    m_mapLayout->setObjectName(QStringLiteral("mapviewLayout"));
    m_mapLayout->setSpacing(0);
    m_mapLayout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QWidget(m_mapArea);
    title->setObjectName(QStringLiteral("title"));
    title->setFixedHeight(30);
    auto *titleLayout = new QHBoxLayout(title);
    // The row is 30 px high: the name field keeps a line's height inside it.
    titleLayout->setContentsMargins(6, 2, 6, 2);
    titleLayout->addWidget(NewLabel("label_3", title));
    m_mapName = new QLineEdit(title);
    m_mapName->setObjectName(QStringLiteral("m_leMapName"));
    m_mapName->setEnabled(false);
    titleLayout->addWidget(m_mapName);
    titleLayout->addWidget(NewLabel("label_4", title));
    m_mapLayout->addWidget(title);

    m_deviceTree = new CMyFilterTreeView(this);
    m_deviceTree->setObjectName(QStringLiteral("m_deviceTreeView"));
    m_deviceTree->setMaximumWidth(180);
    m_deviceTree->setHeaderHidden(true);
    m_deviceTree->setDragEnabled(true);
    m_deviceTree->setDragDropMode(QAbstractItemView::DragOnly);

    // A nonzero setting puts the device tree in the left column and the map in the right one;
    // otherwise it is the other way round.
    const bool swapped = CAppContext::GetInstance()->m_leftRight != 0;
    grid->addWidget(m_mapArea, 0, swapped ? 1 : 0);
    grid->addWidget(m_deviceTree, 0, swapped ? 0 : 1);

    auto *mid = new QWidget(this);
    mid->setObjectName(QStringLiteral("mid"));
    mid->setMinimumHeight(30);
    auto *midLayout = new QHBoxLayout(mid);
    QLabel *preview = NewLabel("label", mid);
    QFont bold = preview->font();
    bold.setPointSize(10);
    bold.setBold(true);
    preview->setFont(bold);
    midLayout->addWidget(preview);
    QLabel *hint = NewLabel("label_2", mid);
    QFont small = hint->font();
    small.setPointSize(9);
    hint->setFont(small);
    midLayout->addWidget(hint);
    midLayout->addStretch();
    midLayout->addWidget(NewButton("newMapSource", mid, 76, 20));
    grid->addWidget(mid, 1, 0, 1, 2);

    m_list = new CListWidgetWithDrag(this);
    m_list->setObjectName(QStringLiteral("mapSourceList"));
    m_list->setFixedHeight(140);
    m_list->setViewMode(QListView::IconMode);
    // The same 130 x 90 that AddPictureEntry scales to; its size hint of 130 x 110 leaves 20
    // pixels of height for the name.
    m_list->setIconSize(QSize(130, 90));
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSpacing(12);
    m_list->setWrapping(false);
    // The strip starts its own drags.
    m_list->setDragEnabled(false);
    grid->addWidget(m_list, 2, 0, 1, 2);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("bottom"));
    bottom->setMinimumHeight(35);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (const char *name : {"saveBtn", "clearBtn", "backBtn"})
        bottomLayout->addWidget(NewButton(name, bottom, 100, 24));
    grid->addWidget(bottom, 3, 0, 1, 2);
}

void CEMapEditPage::ApplySkin()
{
    CAppContext *context = CAppContext::GetInstance();
    for (const char *name : {"saveBtn", "clearBtn", "backBtn"}) {
        // Both start at 0, so a skin without a size leaves the button at the 100 x 24 it was built
        // with.
        int w = 0, h = 0;
        auto *button = findChild<CPictureButton *>(QString::fromLatin1(name));
        button->setStyleSheet(context->ButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), &w, &h, false, false));
        if (w > 0 && h > 0)
            button->setFixedSize(w, h);
    }
    const QString title = context->SkinValue(QStringLiteral("/MultiView/TITLE_BKGround"));
    findChild<QWidget *>(QStringLiteral("title"))->setStyleSheet(QStringLiteral("QWidget#title{%1}").arg(title));
    findChild<QWidget *>(QStringLiteral("mid"))->setStyleSheet(QStringLiteral("QWidget#mid{%1}").arg(title));
    m_list->setStyleSheet(context->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround")) + QStringLiteral("border:0px"));
    findChild<QWidget *>(QStringLiteral("bottom"))
        ->setStyleSheet(QStringLiteral("QWidget#bottom{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
}

// Runs at the start and again from Recover. It overwrites m_doc without freeing it, so the caller
// must have deleted the old document, and the view that points into it, beforehand.
void CEMapEditPage::LoadMapFile()
{
    m_list->clear();
    // The tree gets a fresh model; the one it showed is freed, so it stops following the data store.
    CMyDeviceListModeModel *old = m_deviceModel;
    m_deviceModel = new CMyDeviceListModeModel(ListOtherDevices | ListType4Devices | ListVideoChannels | ListAlarmInputs, this);
    // The new model is in place before the old one is deleted, so the tree does not lose its model
    // in between.
    m_deviceTree->setModel(m_deviceModel);
    m_deviceTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_deviceTree->header()->setStretchLastSection(false);
    delete old;

    m_doc = new TiXmlDocument;
    m_file.reset(new CMapFile(MapFilePath()));
    if (m_file->Load(m_doc) == MapFileState::Unreadable) {
        // Told once, when the file is found; the first save moves it aside.
        Ask(Tr("Tip.The map file could not be read and will be kept aside at the next save!"), false);
    }
    FillPictureList();

    // Built after FillPictureList, which sets the two sections it loads. Recover deletes the view
    // first, so a reload comes through here again, and the new view needs its connections made
    // anew.
    if (!m_view) {
        m_view = new CMapView(true, this);
        m_view->loadScenes(m_mapInfo, m_imgInfo);
        m_mapLayout->addWidget(m_view);
        connect(m_view, QOverload<void *>::of(&CMapView::itemClicked), this, &CEMapEditPage::mapItemClicked);
        connect(m_view, &CMapView::mapChanged, this, &CEMapEditPage::onMapChanged);
    }
}

// Fetches the document's sections, fills the strip and reads the id counter. A picture whose file
// is missing or cannot be loaded gets no entry in the strip, but its IMG element stays in the
// document and is saved with it.
void CEMapEditPage::FillPictureList()
{
    const MapSections sections = EnsureMapSections(m_doc);
    m_imgInfo = sections.images;
    if (m_imgInfo) {
        for (TiXmlElement *img = m_imgInfo->FirstChildElement("IMG"); img; img = img->NextSiblingElement("IMG")) {
            const char *image = img->Attribute("image");
            QPixmap picture;
            const QString path = MapPicturePath(QString::fromUtf8(image ? image : ""));
            if (!path.isEmpty() && picture.load(path))
                AddPictureEntry(img, picture);
        }
    }
    m_globalId = sections.globalId;
    // The stored number is the last id handed out, not the next free one: with 10004 here, the
    // next picture added gets 10005. If it is missing or unreadable, m_nextId keeps the value it
    // has.
    int id = 0;
    if (m_globalId && m_globalId->QueryIntAttribute("id", &id) == TIXML_SUCCESS)
        m_nextId = id;
    m_mapInfo = sections.maps;
}

// The entry only borrows the IMG element, which belongs to the document; removeMapSource therefore
// removes the two separately. The thumbnail is stretched to the fixed size without keeping the
// picture's proportions.
void CEMapEditPage::AddPictureEntry(TiXmlElement *image, const QPixmap &picture)
{
    const char *name = image->Attribute("name");
    const char *desc = image->Attribute("desc");
    auto *item = new CMyListWidgetItem(QIcon(picture.scaled(130, 90, Qt::IgnoreAspectRatio, Qt::FastTransformation)),
                                       QString::fromUtf8(name ? name : ""));
    item->m_element = image;
    item->setToolTip(QString::fromUtf8(desc ? desc : ""));
    item->setSizeHint(QSize(130, 110));
    m_list->addItem(item);
}

void CEMapEditPage::on_newMapSource_clicked()
{
    CEditMapSources dialog;
    if (dialog.exec() != QDialog::Accepted || !m_imgInfo)
        return;
    // Raised before use and written back to the document below, so the count goes on after a save
    // and a reload. Removing a picture does not lower it, which keeps a link to a removed picture
    // from landing on a newer one.
    ++m_nextId;
    auto *img = new TiXmlElement("IMG");
    img->SetAttribute("id", m_nextId);
    img->SetAttribute("name", dialog.m_name.toUtf8().constData());
    img->SetAttribute("image", dialog.m_picture.toUtf8().constData());
    img->SetAttribute("desc", dialog.m_description.toUtf8().constData());
    img->SetAttribute("parentid", 0);
    // From here the document owns the element, and it must not be deleted by hand.
    TiXmlNode *added = m_imgInfo->LinkEndChild(img);
    if (m_globalId)
        m_globalId->SetAttribute("id", m_nextId);
    QPixmap picture;
    const QString path = MapPicturePath(dialog.m_picture);
    if (added && !path.isEmpty() && picture.load(path)) {
        AddPictureEntry(img, picture);
        m_changed = true;
    }
}

void CEMapEditPage::on_mapSourceList_itemActivated(QListWidgetItem *item)
{
    auto *entry = dynamic_cast<CMyListWidgetItem *>(item);
    // The entry supplies the IMG element, from which switchMapScene takes the id and the name.
    if (entry)
        switchMapScene(entry->m_element);
}

void CEMapEditPage::switchMapScene(TiXmlElement *image)
{
    int id = 0;
    if (!image || !m_view || image->QueryIntAttribute("id", &id) != TIXML_SUCCESS)
        return;
    // The new element carries nothing but the id, to tell the view which map is wanted. It belongs
    // to the view after the call and must not be touched again here.
    auto *scene = new TiXmlElement("SCENE");
    scene->SetAttribute("id", id);
    // The view keeps or frees the element; a map it cannot build leaves nothing behind.
    m_view->switchMapScene(scene);
    ShowMapName(image, "get map's name failed!");
}

// The element must not be null. A missing name and an empty one both show the translated message
// instead.
void CEMapEditPage::ShowMapName(TiXmlElement *image, const char *emptyKey)
{
    const char *name = image->Attribute("name");
    m_mapName->setText(name && *name ? QString::fromUtf8(name) : Tr(emptyKey));
}

// Follows a link to another map, but only with Ctrl held, which leaves a plain click free for
// working on the spot itself. Spots other than links are ignored.
void CEMapEditPage::mapItemClicked(void *item)
{
    if (!m_ctrlDown || !item || !m_view)
        return;
    auto *spot = static_cast<CMapLabelItem *>(item);
    TiXmlElement *link = spot->element();
    int id = 0;
    if (!link || link->ValueStr() != "IIMG" || link->QueryIntAttribute("id", &id) != TIXML_SUCCESS)
        return;
    // The linked id is looked up first, so the view is asked to switch only when the picture still
    // exists; otherwise the code below offers to remove the link.
    if (TiXmlElement *image = m_view->findImage(id)) {
        auto *scene = new TiXmlElement("SCENE");
        scene->SetAttribute("id", id);
        m_view->switchMapScene(scene);
        ShowMapName(image, "Emap.Get map's name failed!");
        return;
    }
    // The linked picture was removed: offer to drop the link.
    if (!Ask(Tr("Tip.Map source error!"), true))
        return;
    m_ctrlDown = false; // the prompt took the key release
    if (CMapScene *map = m_view->currentScene())
        map->removeItem(spot);
}

void CEMapEditPage::keyPressEvent(QKeyEvent *event)
{
    // Only noted here, for mapItemClicked to test; the event still goes on to the base class.
    if (event->key() == Qt::Key_Control)
        m_ctrlDown = true;
    QWidget::keyPressEvent(event);
}

void CEMapEditPage::keyReleaseEvent(QKeyEvent *event)
{
    m_ctrlDown = false;
    QWidget::keyReleaseEvent(event);
}

void CEMapEditPage::listItemRclicked(CMyListWidgetItem *item)
{
    if (!item)
        return;
    // The menu lives on the stack, which works because exec() returns only after it has closed;
    // the chosen action has called removeMapSource by then.
    QMenu menu;
    connect(menu.addAction(Tr("remove it")), &QAction::triggered, this, &CEMapEditPage::removeMapSource);
    menu.exec(QCursor::pos());
}

// Works from the outside in: the id is read and the view drops its map while the IMG element still
// exists, then the element is removed, which frees it, and last the strip entry that pointed to
// it.
void CEMapEditPage::removeMapSource()
{
    auto *entry = dynamic_cast<CMyListWidgetItem *>(m_list->currentItem());
    if (!entry)
        return;
    TiXmlElement *image = entry->m_element;
    int id = 0;
    if (image && m_view && image->QueryIntAttribute("id", &id) == TIXML_SUCCESS)
        m_view->removeScene(id);
    // The parent check makes sure the element really hangs under this section before it is removed
    // from there.
    if (image && m_imgInfo && image->Parent() == m_imgInfo)
        m_imgInfo->RemoveChild(image);
    delete entry;
}

// Returns true only when the file was written. The update signal follows the write because its
// receivers read the file again, and would otherwise load the old maps.
bool CEMapEditPage::Save()
{
    if (!m_doc || !m_file)
        return false;
    if (!m_file->Save(*m_doc)) {
        // Nothing was written: the user must know, and the edits stay marked.
        Ask(Tr("Tip.The map setting could not be saved!"), false);
        return false;
    }
    // A file set aside on the way has been told by SetStoredFileAside.
    m_file->TakeSetAsidePath();
    m_changed = false;
    emit sig_updateMap();
    PostOperationLog(Tr("Tip.Edit emap configure!"));
    return true;
}

void CEMapEditPage::on_saveBtn_clicked()
{
    Save();
}

// Empties only the map being shown, and only in memory: until a save, Recover can bring its hot
// spots back from the file. Without a shown map it does nothing.
void CEMapEditPage::on_clearBtn_clicked()
{
    if (!m_view || !m_view->currentScene())
        return;
    m_view->currentScene()->removeAll();
    m_changed = true;
}

// Drops the unsaved edits by rebuilding everything from the file, then shows the same map again if
// there was one. With onlyWithMap set, it does nothing while no map is shown.
void CEMapEditPage::Recover(bool onlyWithMap)
{
    CMapScene *shown = m_view ? m_view->currentScene() : nullptr;
    if (onlyWithMap && !shown)
        return;
    // The id is copied out now because the view is deleted next; after that, shown serves only as
    // a yes or no and must not be dereferenced.
    const int id = shown ? shown->id() : 0;
    // The view's maps point into the document: the view goes first.
    delete m_view;
    m_view = nullptr;
    delete m_doc;
    m_doc = nullptr;
    // All three pointed into the document just deleted. The id counter goes back to its starting
    // value as well, for a file that stores none.
    m_imgInfo = m_globalId = m_mapInfo = nullptr;
    m_nextId = 10000;
    LoadMapFile();
    if (m_view && shown)
        m_view->showScene(id);
    // Cleared first, so the field stays blank if the reloaded file no longer has the picture, such
    // as one added but not saved.
    m_mapName->setText(QString());
    if (m_view && shown) {
        if (TiXmlElement *image = m_view->findImage(id))
            ShowMapName(image, "get map's name failed!");
    }
    // Reset last, so that a change reported during the rebuild does not leave the page marked as
    // edited.
    m_changed = false;
}

void CEMapEditPage::on_backBtn_clicked()
{
    // The button acts only with a map on show, unlike the Cancel answer in onShowWaringMesaage,
    // which reloads either way.
    Recover(true);
}

void CEMapEditPage::onMapChanged()
{
    m_changed = true;
}

// Asks only when there are unsaved edits. OK saves them and Cancel reloads the file, so after a
// successful save or a Cancel the page matches what is on disk.
void CEMapEditPage::onShowWaringMesaage()
{
    if (!m_changed)
        return;
    if (Ask(Tr("Tip.The map setting has changed,do you want to save now?"), true)) {
        // A save that fails keeps the edits marked, so they are not lost silently.
        Save();
        return;
    }
    // Cancel throws the edits away whether or not a map is shown.
    Recover(false);
}
