/*
 * Builds a monitor's title bar and four screens and turns mouse, key and drop input into signals.
 * It asks rather than acts: the canvas answers needMoveTo, itemSizeChanged and itemRemoved by
 * setting the geometry or scheduling the deletion. m_editable splits the mouse handling: in edit
 * mode a monitor can be dragged and closed, otherwise a press on a screen reports its decoder and
 * index. A dropped decoder is announced to the wall first and then stored here with its title and
 * division. m_decoderId is 0 while the monitor has none.
 */
#include "gridpanelitem.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/devicedragreader.h"
#include "data/treeiteminfo.h"
#include "mylabel.h"
#include "sizehandlerect.h"
#include "tipsdlg.h"
#include "tvwall.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// The DevType a device needs to be taken by a monitor; drag enter and drop both test it.
const int kDecoderType = 4;

// One icon per file, shared by every monitor: a wall of thousands of monitors reads each file once.
QIcon SkinIcon(const char *key)
{
    // Keyed by the resolved path, not by the icon key, so a key that comes to resolve to another
    // file gets its own entry.
    static QHash<QString, QIcon> icons;
    const QString file = CAppContext::GetInstance()->IconFile(QLatin1String(key), QStringLiteral("MainWnd"));
    auto icon = icons.find(file);
    if (icon == icons.end())
        icon = icons.insert(file, QIcon(file));
    return icon.value();
}

// The device's name, or its address when it has none.
QString DeviceTitle(const DEVICE_INFO &device)
{
    // The length is bounded by the array, so a name that fills it without a NUL is still read
    // correctly.
    const QString name = QString::fromUtf8(device.DevName, int(strnlen(device.DevName, sizeof device.DevName)));
    return name.isEmpty() ? QString::fromUtf8(device.Adress, int(strnlen(device.Adress, sizeof device.Adress)))
                          : name;
}

} // namespace

CGridPanelItem::CGridPanelItem(QWidget *canvas, CTVWall *owner)
    : FormResizer(canvas)
    , m_owner(owner)
{
    m_moving = false;
    m_decoderId = 0;
    m_editable = true;
    setFocus();
    setFocusPolicy(Qt::ClickFocus);
    // The base constructor leaves the grips active; they stay hidden until the monitor is pressed.
    setState(SizeHandleRect::GripHidden);
    setAcceptDrops(true);
    setupMonitorUi();
    // The base signal carries no sender, so it goes through the two-argument slot, which emits the
    // three-argument signal of the same name. The cast picks the slot.
    connect(this, &FormResizer::formWindowSizeChanged, this,
            static_cast<void (CGridPanelItem::*)(QRect, QRect)>(&CGridPanelItem::itemSizeChanged));
}

CGridPanelItem::~CGridPanelItem() = default;

void CGridPanelItem::setupMonitorUi()
{
    auto *form = new QFrame(this);
    form->setObjectName(QStringLiteral("CWallMonitorItem"));
    form->setStyleSheet(QStringLiteral("QFrame#CWallMonitorItem{border: 1px solid #cccccc;border-radius:6px;"
                                       "background:rgba(241, 242, 243, 255);}"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);

    m_titleBar = new QFrame(form);
    m_titleBar->setObjectName(QStringLiteral("titlebar"));
    m_titleBar->setFixedHeight(23);
    m_titleBar->setStyleSheet(QStringLiteral(
        "QFrame#titlebar{border: 0px outset gray;border-bottom: 1px solid #cccccc;border-top-left-radius:6px;"
        "border-top-right-radius:6px;background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"
        "QToolButton{border:0px;border-radius:3px;}QToolButton:hover{border:1px solid #cccccc;}"));
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setSpacing(0);
    bar->setAlignment(Qt::AlignLeft);
    bar->setContentsMargins(6, 1, 1, 2);
    m_title = new CMyLabel(m_titleBar);
    m_title->setText(QStringLiteral("Monitor"));
    m_title->setStyleSheet(QStringLiteral("QLabel{color:#333333}"));
    bar->addWidget(m_title, 1);
    m_divBtn = new QToolButton(m_titleBar);
    m_divBtn->setFixedSize(21, 21);
    m_divBtn->setCheckable(true);
    m_divBtn->setIcon(SkinIcon("div1"));
    bar->addWidget(m_divBtn);
    m_closeBtn = new QToolButton(m_titleBar);
    m_closeBtn->setFixedSize(21, 21);
    m_closeBtn->setIcon(SkinIcon("close_gray"));
    // The close button works through eventFilter(), not through its clicked signal.
    m_closeBtn->installEventFilter(this);
    bar->addWidget(m_closeBtn);
    column->addWidget(m_titleBar);

    m_grid = new QGridLayout;
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(1);
    const QString noMessage = CInitLanguage::Translate(QStringLiteral("TVWall.NO Message"));
    for (int i = 0; i < 4; ++i) {
        CMyLabel *screen = new CMyLabel(form);
        screen->setAlignment(Qt::AlignCenter);
        screen->setStyleSheet(QStringLiteral("QLabel{border:1px solid gray;}"));
        screen->setText(noMessage);
        // Expanding vertically, the screens share the height that the fixed title bar leaves.
        screen->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        // The index is what channelFocused reports. Screens fill the grid row by row, so index 2
        // is at row 1, column 0.
        screen->setIndex(i);
        screen->installEventFilter(this);
        m_grid->addWidget(screen, i / 2, i % 2);
        m_screens[i] = screen;
    }
    column->addLayout(m_grid);
    setFormWindow(form);

    // Needs the button and the screens to exist. It starts the monitor with one screen and the
    // button disabled.
    setScreenDivision(0);
    // setChecked() doesn't emit clicked, so a division set from code never arrives here as a
    // user's change.
    connect(m_divBtn, &QToolButton::clicked, this,
            static_cast<void (CGridPanelItem::*)(bool)>(&CGridPanelItem::changeScreenNum));
}

QString CGridPanelItem::title() const
{
    return m_title->text();
}

CMyLabel *CGridPanelItem::screen(int index) const
{
    return index >= 0 && index < 4 ? m_screens[index] : nullptr;
}

void CGridPanelItem::setTitle(const QString &text)
{
    m_title->setText(text);
}

void CGridPanelItem::setDecoder(uint32_t id)
{
    // The device must be released after use, and its title is read before that. Id 0 is not looked
    // up at all.
    DEVICE_INFO *device = id ? CDataManager::GetInstance()->GetDevice(int(id)) : nullptr;
    if (!device) {
        setTitle(CInitLanguage::Translate(QStringLiteral("TVWall.No Device")));
        m_decoderId = 0;
        return;
    }
    setTitle(DeviceTitle(*device));
    device->Release();
    m_decoderId = id;
}

void CGridPanelItem::setScreenDivision(int division)
{
    m_divBtn->setEnabled(division == 1 || division == 4);
    m_divBtn->setChecked(division == 4);
    // The notify flag is false, so loading a division doesn't send it back to the wall.
    changeScreenNum(m_divBtn->isChecked(), false);
}

void CGridPanelItem::changeScreenNum(bool four)
{
    // Reached from the button, whose new checked state is the argument, so this path does notify.
    changeScreenNum(four, true);
}

void CGridPanelItem::changeScreenNum(bool four, bool notify)
{
    // Screen 0 is never hidden. The layout gives hidden screens no room, so with one screen it
    // fills the grid.
    for (int i = 1; i < 4; ++i)
        m_screens[i]->setVisible(four);
    m_division = four ? 4 : 1;
    m_divBtn->setIcon(SkinIcon(four ? "div4" : "div1"));
    // Without a decoder there is nothing to apply the division to, so the change stays local.
    if (notify && m_decoderId != 0)
        emit screenNumChanged(ulong(m_decoderId), m_division);
}

void CGridPanelItem::setEditable(bool editable)
{
    m_editable = editable;
    setState(SizeHandleRect::GripHidden);
    for (CMyLabel *screen : m_screens) {
        // With NoFocus, a click on a screen gives the focus to the monitor itself, which is where
        // the Delete key is handled. Outside edit mode the screen takes the focus.
        screen->setFocusPolicy(editable ? Qt::NoFocus : Qt::ClickFocus);
        // Entering edit mode puts back the plain border, whatever style a screen had.
        if (editable)
            screen->setStyleSheet(QStringLiteral("QLabel{border:1px solid gray;}"));
    }
}

void CGridPanelItem::setScreenText(const QString &text, int index)
{
    if (index >= 0 && index < 4)
        m_screens[index]->setText(text);
}

void CGridPanelItem::itemSizeChanged(QRect first, QRect)
{
    // The first rectangle is passed on as the one before the drag; the new one is read from the
    // widget, which has its new size by now.
    emit itemSizeChanged(this, first, geometry());
}

void CGridPanelItem::deleteSelfClicked()
{
    emit itemRemoved(this);
}

bool CGridPanelItem::eventFilter(QObject *watched, QEvent *event)
{
    if (m_editable) {
        if (watched == m_closeBtn && event->type() == QEvent::MouseButtonRelease) {
            // The canvas only schedules the deletion, so this handler may go on.
            deleteSelfClicked();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress
               && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Looks for the pressed screen among the four. The event then goes on to the label, as the
        // press is reported but not consumed.
        for (CMyLabel *screen : m_screens) {
            if (watched == screen) {
                emit channelFocused(int(m_decoderId), screen->index());
                break;
            }
        }
    }
    return FormResizer::eventFilter(watched, event);
}

void CGridPanelItem::mousePressEvent(QMouseEvent *event)
{
    // Taken here, so a press on a monitor never starts a rubber band on the canvas.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPos = pos();
    // Kept in canvas coordinates, which stay valid while the monitor moves under the pointer;
    // local ones would shift with each step.
    m_pressPoint = mapToParent(event->pos());
    m_moving = m_editable;
    if (m_editable)
        setState(SizeHandleRect::GripActive);
}

void CGridPanelItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_moving) {
        FormResizer::mouseMoveEvent(event);
        return;
    }
    // Measured from the press, not from the last step, so snapping errors don't add up. Pressed at
    // canvas (50, 65) with the monitor at (40, 60), a pointer at (97, 65) asks for left 87, which
    // the canvas snaps to 80.
    QRect target(m_pressPos + (mapToParent(event->pos()) - m_pressPoint), size());
    emit needMoveTo(this, target);
}

void CGridPanelItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button doesn't end a drag.
    if (event->button() == Qt::LeftButton)
        m_moving = false;
    // Taken here too: a release on a monitor must not end a canvas drawing.
    event->accept();
}

void CGridPanelItem::keyPressEvent(QKeyEvent *)
{
    // Key presses end at the monitor.
}

void CGridPanelItem::keyReleaseEvent(QKeyEvent *event)
{
    // A held key can send repeated releases; just the final one counts.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        emit itemRemoved(this);
        return;
    }
    FormResizer::keyReleaseEvent(event);
}

void CGridPanelItem::focusInEvent(QFocusEvent *)
{
}

void CGridPanelItem::focusOutEvent(QFocusEvent *event)
{
    // Counterpart of the press, which showed the grips: they go when the focus does.
    setState(SizeHandleRect::GripHidden);
    FormResizer::focusOutEvent(event);
}

void CGridPanelItem::dragEnterEvent(QDragEnterEvent *event)
{
    QVector<DeviceDragRow> rows;
    // Returning without accepting refuses the drag, and then no move or drop follows for it.
    if (!CDeviceDragReader::Read(event->mimeData(), &rows) || rows.isEmpty())
        return;
    CDataManager *dm = CDataManager::GetInstance();
    for (const DeviceDragRow &row : qAsConst(rows)) {
        // A row that names no node of the device trees, or a group, is no decoder.
        if (!row.known || row.kind == TreeItemInfo::Group)
            return;
        // An id with no device doesn't refuse the drag; dropEvent() skips such a row.
        if (DEVICE_INFO *device = dm->GetDevice(row.deviceId)) {
            const bool decoder = device->DevType == kDecoderType;
            device->Release();
            if (!decoder) {
                event->ignore();
                return;
            }
        }
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CGridPanelItem::dragMoveEvent(QDragMoveEvent *event)
{
    // The rows were checked on entry, so any point of the monitor will do.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CGridPanelItem::dropEvent(QDropEvent *event)
{
    QVector<DeviceDragRow> rows;
    CDeviceDragReader::Read(event->mimeData(), &rows);
    CDataManager *dm = CDataManager::GetInstance();
    // Rows are applied in turn and the last decoder stays. A monitor holding 7 that is given 3 and
    // 5 emits (3, 7), then (5, 3), and ends with 5.
    for (const DeviceDragRow &row : qAsConst(rows)) {
        if (!row.known || row.kind == TreeItemInfo::Group)
            break;
        const uint32_t id = uint32_t(row.deviceId);
        // A decoder already on the wall moves here if the user agrees; any answer but 1 refuses
        // the drop.
        if (m_owner && m_owner->decoderMap().contains(id)) {
            TipsDlg tips(this);
            const int answer = tips.ShowTip(
                CInitLanguage::Translate(QStringLiteral("TVWall.This device has been occupied by other window!")),
                CInitLanguage::Translate(QStringLiteral("Prompt")), false);
            if (answer != 1) {
                event->ignore();
                return;
            }
        }
        DEVICE_INFO *device = dm->GetDevice(row.deviceId);
        if (!device)
            continue;
        if (device->DevType != kDecoderType) {
            device->Release();
            event->ignore();
            return;
        }
        // A copy of the name, so the device can be released before the wall is told.
        const QString name = DeviceTitle(*device);
        device->Release();
        const int division = dm->GetDecoderDivision(row.deviceId);
        // Passes the new id and the one held so far, so m_decoderId must not change before this.
        // The canvas connects the wall directly, so its handler has finished when the title is set
        // below.
        emit decoderSeted(ulong(id), ulong(m_decoderId), this);
        // Set after the wall freed the decoder from its old monitor, which
        // may be this one: a decoder dropped back keeps showing its name.
        setTitle(name);
        m_decoderId = id;
        // A division other than 1 or 4 shows one screen and disables the button.
        setScreenDivision(division);
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
