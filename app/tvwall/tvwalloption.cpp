/*
 * Switches one tree view between two device models according to the checked mode button. Both
 * models are built once and stay alive, so a switch just exchanges the view's model. A button
 * click sets both check states, changes the model and announces the mode; a show picks the model
 * again from the check state without announcing anything. The button slots are connected by object
 * name, so the names given in setupUi are part of the wiring.
 */
#include "tvwalloption.h"

#include "core/initlanguage.h"
#include "data/mydevicelistmodemodel.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeView>

namespace {

// The checked rule stands after the hover rule: both weigh the same, so the later one wins and a
// checked button keeps its look under the mouse.
const char *const kStyle =
    "QToolButton { border: 1px outset #a0a0a0; padding-left: 3px; padding-right: 3px; max-width: 253px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f4f4, stop:1 #dcdcdc); }"
    "QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8e8f8, stop:1 #a8c8ec); }"
    "QToolButton:checked { border: 1px inset #4a6f9a;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6f98c8, stop:1 #4a78b0); }";

} // namespace

CTVWallOption::CTVWallOption(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
    m_TVWallEditModeBtn->setText(CInitLanguage::Translate(QStringLiteral("TVWall.TVWallConfig")));
    m_MonitorPlanModeBtn->setText(CInitLanguage::Translate(QStringLiteral("TVWall.TourConfig")));
    m_decoderModel = new CMyDeviceListModeModel(ListType4Devices, this);
    m_cameraModel = new CMyDeviceListModeModel(ListOtherDevices | ListVideoChannels, this);
    // Needs the object names from setupUi, so it must come after it. Renaming a button or its slot
    // cuts the connection without a compile error.
    QMetaObject::connectSlotsByName(this);
}

CTVWallOption::~CTVWallOption() = default;

void CTVWallOption::setupUi()
{
    setObjectName(QStringLiteral("CTVWallOption"));
    resize(195, 300);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_TVWallEditModeBtn = new QToolButton(this);
    m_TVWallEditModeBtn->setObjectName(QStringLiteral("m_TVWallEditModeBtn"));
    m_TVWallEditModeBtn->setCheckable(true);
    // Set before the slots are connected, and setChecked emits no clicked signal anyway. The first
    // show therefore finds the decoder model chosen.
    m_TVWallEditModeBtn->setChecked(true);
    m_TVWallEditModeBtn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_MonitorPlanModeBtn = new QToolButton(this);
    m_MonitorPlanModeBtn->setObjectName(QStringLiteral("m_MonitorPlanModeBtn"));
    m_MonitorPlanModeBtn->setCheckable(true);
    m_MonitorPlanModeBtn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_deviceTree = new QTreeView(this);
    m_deviceTree->setObjectName(QStringLiteral("m_deviceTree"));
    m_deviceTree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_deviceTree->setDragDropMode(QAbstractItemView::DragOnly);
    m_deviceTree->header()->hide();
    grid->addWidget(m_TVWallEditModeBtn, 0, 0);
    grid->addWidget(m_MonitorPlanModeBtn, 0, 1);
    grid->addWidget(m_deviceTree, 1, 0, 1, 2);
}

// The buttons are in no exclusive group: each slot sets both states, so pressing the checked button keeps it
// checked and tells the same mode again.
void CTVWallOption::on_m_TVWallEditModeBtn_clicked()
{
    // The click has already toggled the checkable button, so a press on the checked one has just
    // unchecked it; this puts it back.
    m_TVWallEditModeBtn->setChecked(true);
    m_MonitorPlanModeBtn->setChecked(false);
    m_deviceTree->setModel(m_decoderModel);
    emit editModeChanged(EDIT_TVWALL);
}

void CTVWallOption::on_m_MonitorPlanModeBtn_clicked()
{
    m_TVWallEditModeBtn->setChecked(false);
    m_MonitorPlanModeBtn->setChecked(true);
    m_deviceTree->setModel(m_cameraModel);
    emit editModeChanged(EDIT_TOUR);
}

void CTVWallOption::showEvent(QShowEvent *event)
{
    // The constructor gives the tree no model, so without a click this is where it first gets one.
    m_deviceTree->setModel(m_TVWallEditModeBtn->isChecked() ? m_decoderModel : m_cameraModel);
    QWidget::showEvent(event);
}
