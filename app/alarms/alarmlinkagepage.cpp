/*
 * Edits what an alarm source triggers: which cameras open in which window, for how long, at which
 * preset and on which decoder output, plus recording and prompt options. The source list hands
 * over a source, and the page works on its own clone, m_editSource, while m_curSource stays
 * untouched until saving. Choosing an alarm type points m_curAction at that type's action inside
 * the clone and refills the table from its policies. Double-clicking a device adds a policy, and
 * the form fields change the policy of the pressed row, m_curRow, at once in the clone. Save
 * copies the clone back and signals that the sources must be written; Cancel copies the source
 * over the clone.
 */
#include "alarmlinkagepage.h"

#include "alarmlinktext.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/alarmlinksource.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "widgets/mylistitem.h"
#include "widgets/picturebutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace {

// The order must match the header labels and the width list in InitTable. ColumnCount stays last
// because it sets the number of table columns.
enum Column { ColDevice = 0, ColChannel, ColWindow, ColStayTime, ColPreset, ColLinkWall, ColDelete, ColumnCount };

// Stored as int16_t this becomes -1, and the uint16_t casts below turn it back into 65535. Whether
// a policy has a decoder link is decided by Decoder being nonzero, not by this value.
const int kNoDecoderChannel = 0xFFFF;
// Both limits are inclusive: 10 and 43200 pass CheckStayTime, 9 and 43201 do not.
const int kMinStayTime = 10;
const int kMaxStayTime = 43200; // 12 hours
// Windows are stored as 0 to 8 and shown as 1 to 9.
const int kWindowCount = 9;

// The default skin paints the editing frame and the policy table light, so their texts are dark there; the
// other skins keep their own dark faces and light texts.
const char kLightFrame[] = "#frame{background-color:rgb(239,239,241);}"
                           "#frame > QLabel{color:rgb(40,44,50);}"
                           "#frame > QLabel:disabled{color:rgb(120,126,134);}";
// Set on the table, so it also reaches the delete buttons inside it. Their own sheet in
// AddPolicyRow sets only border and text colour, which lets the button backgrounds below take
// effect.
const char kLightTable[] =
    "QTableWidget{alternate-background-color: rgb(223,223,225);background: rgb(239,239,241);}"
    "QTableWidget{color:rgb(40,44,50);}"
    "QTableWidget::item:hover{background-color:rgb(200,214,236);color:rgb(40,44,50);}"
    "QTableWidget::item:selected{background-color:rgb(45,108,223);color:rgb(255,255,255);}"
    // The rows' delete buttons keep a light face on every row, the selected one too.
    "QPushButton{background-color:rgb(250,250,251);}"
    "QPushButton:hover{background-color:rgb(214,226,244);}"
    "QPushButton:pressed{background-color:rgb(190,208,236);}";

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// A decimal integer, or false.
bool DecimalValue(const QString &text, int *value)
{
    // Empty text, stray characters and numbers too large for an int make toInt fail; value is then
    // 0, so callers must test the result first.
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

CAlarmLinkagePage::CAlarmLinkagePage(QWidget *parent)
    : QWidget(parent)
{
    // The widgets must exist before anything else here runs, since the later steps fill, style or
    // move them.
    BuildForm();
    InitTexts();
    ApplySkin();
    ApplySideLayout();
    InitTable();
    m_treeDevice->setModel(CMyDeviceListModel::GetInstance());
    // The single column follows the width of its contents instead of being stretched to the view,
    // so long device names can be scrolled to rather than cut off.
    m_treeDevice->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_treeDevice->header()->setStretchLastSection(false);
    // The model names no column: its header would show a bare "1".
    m_treeDevice->setHeaderHidden(true);
    // A starting value within the limits of CheckStayTime, so a device can be added without typing
    // a time first.
    m_editStayTime->setText(QStringLiteral("20"));
    InitCombos();

    for (CPictureButton *button : {m_btnEmap, m_btnAlarmCap, m_btnSound}) {
        button->setCheckable(true);
        CAppContext::GetInstance()->StyleButton(button, QStringLiteral("UIInside_Operate_Chk"));
    }
    for (CPictureButton *button : {m_btnSave, m_btnCancel})
        CAppContext::GetInstance()->StyleButton(button, QStringLiteral("MainWig_Operate_Btn"));
    // The time before an alarm cannot be chosen separately: slot_btnSave stores the time after the
    // alarm for both.
    m_lbtimeBeforeAlarm->hide();
    m_cmbTimeBefore->hide();
    // Connected last, so filling the combo boxes above runs none of the slots.
    MakeConnections();
}

CAlarmLinkagePage::~CAlarmLinkagePage()
{
    // Only the clone belongs to the page. m_curSource points to a source owned elsewhere and must
    // not be deleted here; the widgets go with their Qt parents.
    delete m_editSource;
}

// Creates the widgets and nests their layouts: the alarm type row on top, table and editing frame
// beside the device tree in the middle, the Save and Cancel row below. Texts, styles and contents
// come from the later init steps.
void CAlarmLinkagePage::BuildForm()
{
    // Sets the object name and returns the widget as a plain QWidget, which is why the calls below
    // cast it back to its own class. The names matter: the style sheets in ApplySkin select some
    // of these widgets by them.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    m_widgetAlarmType = named(new QWidget(this), "m_widgetAlarmType");
    m_lbAlarmType = static_cast<QLabel *>(named(new QLabel(m_widgetAlarmType), "m_lbAlarmType"));
    m_cmbAlarmType = static_cast<QComboBox *>(named(new QComboBox(m_widgetAlarmType), "m_cmbAlarmType"));
    auto *typeRow = new QHBoxLayout(m_widgetAlarmType);
    typeRow->addWidget(m_lbAlarmType);
    typeRow->addWidget(m_cmbAlarmType);
    typeRow->addStretch();

    m_widgetLeft = named(new QWidget(this), "m_widgetLeft");
    m_tableAlarm = static_cast<QTableWidget *>(named(new QTableWidget(m_widgetLeft), "m_tableAlarm"));
    frame = static_cast<QFrame *>(named(new QFrame(m_widgetLeft), "frame"));

    m_lbLinkChannle = static_cast<QLabel *>(named(new QLabel(frame), "m_lbLinkChannle"));
    m_lbLinkParam = static_cast<QLabel *>(named(new QLabel(frame), "m_lbLinkParam"));
    m_lbStayTime = static_cast<QLabel *>(named(new QLabel(frame), "m_lbStayTime"));
    m_editStayTime = static_cast<QLineEdit *>(named(new QLineEdit(frame), "m_editStayTime"));
    m_lbPreset = static_cast<QLabel *>(named(new QLabel(frame), "m_lbPreset"));
    m_spPreset = static_cast<QComboBox *>(named(new QComboBox(frame), "m_spPreset"));
    m_lbWndNo = static_cast<QLabel *>(named(new QLabel(frame), "m_lbWndNo"));
    m_cmbWndNo = static_cast<QComboBox *>(named(new QComboBox(frame), "m_cmbWndNo"));

    linkWall = static_cast<QGroupBox *>(named(new QGroupBox(frame), "linkWall"));
    m_lbLinkWall = static_cast<QLabel *>(named(new QLabel(linkWall), "m_lbLinkWall"));
    m_lbDecorde = static_cast<QLabel *>(named(new QLabel(linkWall), "m_lbDecorde"));
    m_cmbDecoder = static_cast<QComboBox *>(named(new QComboBox(linkWall), "m_cmbDecoder"));
    m_lbDecChannel = static_cast<QLabel *>(named(new QLabel(linkWall), "m_lbDecChannel"));
    m_cmbDecoderChannel = static_cast<QComboBox *>(named(new QComboBox(linkWall), "m_cmbDecoderChannel"));
    auto *wallGrid = new QGridLayout(linkWall);
    // The caption is a label in the grid's first row, spanning both columns; the group box's own
    // title stays unset.
    wallGrid->addWidget(m_lbLinkWall, 0, 0, 1, 2);
    wallGrid->addWidget(m_lbDecorde, 1, 0);
    wallGrid->addWidget(m_cmbDecoder, 1, 1);
    wallGrid->addWidget(m_lbDecChannel, 2, 0);
    wallGrid->addWidget(m_cmbDecoderChannel, 2, 1);
    wallGrid->setAlignment(Qt::AlignLeft);

    m_groupBoxLinkSave = static_cast<QGroupBox *>(named(new QGroupBox(frame), "m_groupBoxLinkSave"));
    m_lbLinkStore = static_cast<QLabel *>(named(new QLabel(m_groupBoxLinkSave), "m_lbLinkStore"));
    m_ckLinkSave = static_cast<QCheckBox *>(named(new QCheckBox(m_groupBoxLinkSave), "m_ckLinkSave"));
    m_lbtimeBeforeAlarm = static_cast<QLabel *>(named(new QLabel(m_groupBoxLinkSave), "m_lbtimeBeforeAlarm"));
    m_cmbTimeBefore = static_cast<QComboBox *>(named(new QComboBox(m_groupBoxLinkSave), "m_cmbTimeBefore"));
    m_lbTimeAfterAlarm = static_cast<QLabel *>(named(new QLabel(m_groupBoxLinkSave), "m_lbTimeAfterAlarm"));
    m_cmbTimeAfter = static_cast<QComboBox *>(named(new QComboBox(m_groupBoxLinkSave), "m_cmbTimeAfter"));
    auto *saveGrid = new QGridLayout(m_groupBoxLinkSave);
    saveGrid->addWidget(m_lbLinkStore, 0, 0, 1, 2);
    saveGrid->addWidget(m_ckLinkSave, 1, 0, 1, 2);
    saveGrid->addWidget(m_lbtimeBeforeAlarm, 2, 0);
    saveGrid->addWidget(m_cmbTimeBefore, 2, 1);
    saveGrid->addWidget(m_lbTimeAfterAlarm, 3, 0);
    saveGrid->addWidget(m_cmbTimeAfter, 3, 1);
    saveGrid->setAlignment(Qt::AlignLeft);

    m_groupBoxAlarmReport = static_cast<QGroupBox *>(named(new QGroupBox(frame), "m_groupBoxAlarmReport"));
    m_lbAlarmReport = static_cast<QLabel *>(named(new QLabel(m_groupBoxAlarmReport), "m_lbAlarmReport"));
    m_btnEmap = static_cast<CPictureButton *>(named(new CPictureButton(m_groupBoxAlarmReport), "m_btnEmap"));
    m_btnAlarmCap = static_cast<CPictureButton *>(named(new CPictureButton(m_groupBoxAlarmReport), "m_btnAlarmCap"));
    m_btnSound = static_cast<CPictureButton *>(named(new CPictureButton(m_groupBoxAlarmReport), "m_btnSound"));
    auto *reportGrid = new QGridLayout(m_groupBoxAlarmReport);
    reportGrid->addWidget(m_lbAlarmReport, 0, 0);
    reportGrid->addWidget(m_btnEmap, 1, 0);
    reportGrid->addWidget(m_btnAlarmCap, 2, 0);
    reportGrid->addWidget(m_btnSound, 3, 0);
    reportGrid->setAlignment(Qt::AlignLeft);

    auto *paramGrid = new QGridLayout;
    paramGrid->addWidget(m_lbLinkParam, 0, 0, 1, 2);
    paramGrid->addWidget(m_lbWndNo, 1, 0);
    paramGrid->addWidget(m_cmbWndNo, 1, 1);
    paramGrid->addWidget(m_lbStayTime, 2, 0);
    paramGrid->addWidget(m_editStayTime, 2, 1);
    paramGrid->addWidget(m_lbPreset, 3, 0);
    paramGrid->addWidget(m_spPreset, 3, 1);
    auto *upper = new QHBoxLayout;
    upper->addLayout(paramGrid);
    upper->addWidget(linkWall);
    auto *lower = new QHBoxLayout;
    lower->addWidget(m_groupBoxLinkSave);
    lower->addWidget(m_groupBoxAlarmReport);
    auto *frameColumn = new QVBoxLayout(frame);
    frameColumn->addWidget(m_lbLinkChannle);
    frameColumn->addLayout(upper);
    frameColumn->addLayout(lower);

    auto *leftColumn = new QVBoxLayout(m_widgetLeft);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(m_tableAlarm, 1);
    leftColumn->addWidget(frame);

    m_widgetRight = named(new QWidget(this), "m_widgetRight");
    m_treeDevice = static_cast<QTreeView *>(named(new QTreeView(m_widgetRight), "m_treeDevice"));
    auto *rightColumn = new QVBoxLayout(m_widgetRight);
    rightColumn->addWidget(m_treeDevice);

    m_widgetLink = named(new QWidget(this), "m_widgetLink");
    m_btnSave = static_cast<CPictureButton *>(named(new CPictureButton(m_widgetLink), "m_btnSave"));
    m_btnCancel = static_cast<CPictureButton *>(named(new CPictureButton(m_widgetLink), "m_btnCancel"));
    auto *linkRow = new QHBoxLayout(m_widgetLink);
    linkRow->addStretch();
    linkRow->addWidget(m_btnSave);
    linkRow->addWidget(m_btnCancel);

    auto *halves = new QHBoxLayout;
    // ApplySideLayout finds this layout by its name, so the two strings must stay the same.
    halves->setObjectName(QStringLiteral("halves"));
    // The stretch factors share spare width 3 to 1 between the table side and the device tree.
    halves->addWidget(m_widgetLeft, 3);
    halves->addWidget(m_widgetRight, 1);
    auto *page = new QVBoxLayout(this);
    page->addWidget(m_widgetAlarmType);
    page->addLayout(halves, 1);
    page->addWidget(m_widgetLink);
}

void CAlarmLinkagePage::InitTexts()
{
    m_lbAlarmType->setText(Tr("Alarm.Alarm type"));
    m_lbLinkChannle->setText(Tr("Alarm.Link channel cfg"));
    m_lbLinkParam->setText(Tr("Alarm.Link Param"));
    m_lbStayTime->setText(Tr("Alarm.Stay time"));
    m_lbPreset->setText(Tr("Alarm.Preset point"));
    m_lbWndNo->setText(Tr("Alarm.Wnd"));
    m_lbLinkWall->setText(Tr("Alarm.Link TVWall"));
    m_lbDecorde->setText(Tr("Alarm.Decoder"));
    m_lbDecChannel->setText(Tr("Alarm.Dec Channel"));
    m_lbLinkStore->setText(Tr("Alarm.Link Storyage"));
    m_ckLinkSave->setText(Tr("Alarm.LinkEnable"));
    m_lbtimeBeforeAlarm->setText(Tr("Alarm.Record Time before Alarm"));
    m_lbTimeAfterAlarm->setText(Tr("Alarm.Record Time after Alarm"));
    m_lbAlarmReport->setText(Tr("Alarm.Alarm prompt"));
    m_btnEmap->setText(Tr("Alarm.Location Emap"));
    m_btnAlarmCap->setText(Tr("Alarm.Capture picture"));
    m_btnSound->setText(Tr("Alarm.Sound"));
    m_btnSave->setText(Tr("Alarm.Save"));
    m_btnCancel->setText(Tr("Alarm.Cancel"));
}

// The skin values are pasted between braces, so each must be a piece of style sheet declarations,
// not a full rule. The #name selectors keep a background on the named widget instead of letting it
// spread to its children.
void CAlarmLinkagePage::ApplySkin()
{
    CAppContext *context = CAppContext::GetInstance();
    m_widgetRight->setStyleSheet(QStringLiteral("QWidget#m_widgetRight{border-left:1px solid gray;%1}")
                                     .arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    if (context->GetOemType() != 0)
        frame->setStyleSheet(
            QStringLiteral("#frame{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    else
        frame->setStyleSheet(QLatin1String(kLightFrame));
    m_widgetAlarmType->setStyleSheet(QStringLiteral("QWidget#m_widgetAlarmType{%1}")
                                         .arg(context->SkinValue(QStringLiteral("/MultiView/TITLE_BKGround"))));
    m_widgetLink->setStyleSheet(QStringLiteral("QWidget#m_widgetLink{%1} QToolButton{border:0px; color:white}")
                                    .arg(context->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    // Other skins get no sheet of their own here, so the table keeps the look it inherits.
    if (context->GetOemType() == 0)
        m_tableAlarm->setStyleSheet(QLatin1String(kLightTable));
}

// Moves the device tree to the left of the table when m_leftRight is nonzero; BuildForm has
// already placed it on the right.
void CAlarmLinkagePage::ApplySideLayout()
{
    if (CAppContext::GetInstance()->m_leftRight == 0)
        return;
    auto *halves = findChild<QHBoxLayout *>(QStringLiteral("halves"));
    if (!halves)
        return;
    // Taken out first and put back at position 0 with the same stretch of 1, so the 3 to 1 split
    // holds on either side.
    halves->removeWidget(m_widgetRight);
    halves->insertWidget(0, m_widgetRight, 1);
}

void CAlarmLinkagePage::InitTable()
{
    m_tableAlarm->setColumnCount(ColumnCount);
    m_tableAlarm->setRowCount(0);
    m_tableAlarm->setHorizontalHeaderLabels({Tr("Alarm.Device name"), Tr("Alarm.ChannelNo"), Tr("Alarm.Wnd"),
                                             Tr("Alarm.Stay time"), Tr("Alarm.Preset point"), Tr("Alarm.LinkWall"),
                                             Tr("Alarm.Delete")});
    // One width for each column before ColDelete, which keeps its default. A data column added to
    // the enum needs an entry here too, or the loop reads past the array.
    const int widths[] = {130, 70, 70, 80, 70, 130};
    // The given widths, or the header text's own where a translation is longer.
    for (int column = 0; column < ColDelete; ++column)
        m_tableAlarm->setColumnWidth(column,
                                     qMax(widths[column], m_tableAlarm->horizontalHeader()->sectionSizeHint(column)));
    m_tableAlarm->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableAlarm->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableAlarm->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CAlarmLinkagePage::InitCombos()
{
    // With the automatic entry at index 0, the index of each later entry equals the window number
    // shown: entry 3 reads "3" and stands for stored window 2.
    m_cmbWndNo->addItem(Tr("Alarm.AutoWnd"));
    for (int i = 1; i <= kWindowCount; ++i)
        m_cmbWndNo->addItem(QString::number(i));
    m_cmbWndNo->setCurrentIndex(0);
    // The index equals the preset number, with 0 for no preset, so other methods use
    // currentIndex() as the preset directly.
    m_spPreset->addItem(Tr("Alarm.NoLink"), 0);
    for (int i = 1; i <= 256; ++i)
        m_spPreset->addItem(QString::number(i), i);
    m_cmbTimeBefore->addItem(QStringLiteral("0"));
    // Gives 20, 40, 60, 80, 100 and 120 seconds. slot_AlarmTypeChanged looks a saved time up by
    // this text, so a time outside the list leaves nothing selected.
    for (int seconds = 20; seconds <= 120; seconds += 20)
        m_cmbTimeAfter->addItem(QString::number(seconds));
    m_cmbTimeBefore->setEditable(false);
    m_cmbTimeAfter->setEditable(false);
    slot_updateDecoder();
}

void CAlarmLinkagePage::MakeConnections()
{
    auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // activated fires only on a user's choice, while currentIndexChanged also fires when code sets
    // the index. The slots that write to a policy use the former, so loading a row into the form
    // in slot_CellClicked does not write it back.
    auto activated = QOverload<int>::of(&QComboBox::activated);
    connect(m_cmbAlarmType, indexChanged, this, &CAlarmLinkagePage::slot_AlarmTypeChanged);
    connect(m_cmbAlarmType, indexChanged, this, &CAlarmLinkagePage::slot_selectAlarmTypeChanged);
    connect(m_tableAlarm, &QTableWidget::cellPressed, this, &CAlarmLinkagePage::slot_CellClicked);
    connect(m_tableAlarm, &QTableWidget::cellEntered, this, &CAlarmLinkagePage::slot_CellClicked);
    connect(m_treeDevice, &QTreeView::clicked, this, &CAlarmLinkagePage::slot_ClickDeviceTree);
    connect(m_treeDevice, &QTreeView::doubleClicked, this, &CAlarmLinkagePage::slot_DbClickDeviceTree);
    connect(m_cmbWndNo, activated, this, &CAlarmLinkagePage::slot_wndnoChanged);
    // textEdited, unlike textChanged, stays silent on setText(), so showing a row's stay time does
    // not store it again.
    connect(m_editStayTime, &QLineEdit::textEdited, this, &CAlarmLinkagePage::slot_stayTimeChanged);
    connect(m_spPreset, activated, this, &CAlarmLinkagePage::slot_presetChanged);
    // On a user's choice QComboBox reports the index change before activated, so the output list
    // is already rebuilt for the new decoder when slot_decoderActived clears the old link.
    connect(m_cmbDecoder, indexChanged, this, &CAlarmLinkagePage::slot_decoderChanged);
    connect(m_cmbDecoder, activated, this, &CAlarmLinkagePage::slot_decoderActived);
    connect(m_cmbDecoderChannel, activated, this, &CAlarmLinkagePage::slot_decoderChannelChanged);
    connect(m_ckLinkSave, &QCheckBox::stateChanged, this, &CAlarmLinkagePage::slot_stateChanged);
    connect(m_btnSave, &QAbstractButton::clicked, this, &CAlarmLinkagePage::slot_btnSave);
    connect(m_btnCancel, &QAbstractButton::clicked, this, &CAlarmLinkagePage::slot_btnCancel);
    // The main window, which sends the backup program its restart command,
    // connects sig_sendBackProgressInfo to its slot_SendBackUpProgress.
}

// Drops the clone and both pointers together. m_curAction points into the clone and would dangle
// if it outlived it. Calling this with no source loaded does no harm, as deleting a null pointer
// does nothing.
void CAlarmLinkagePage::ForgetSource()
{
    m_curAction = nullptr;
    delete m_editSource;
    m_editSource = nullptr;
    m_curSource = nullptr;
}

void CAlarmLinkagePage::slot_ShowAlarmPage(bool show)
{
    setVisible(show);
    if (!show) {
        // The list hides the page when the sources it handed over are gone.
        ForgetSource();
        m_sourceShown = false;
        m_tableAlarm->setRowCount(0);
        // No row is being edited any more; EditedPolicy refuses a negative row.
        m_curRow = -1;
    }
}

// Loads the source carried by a list item. A null item, or one without a source, leaves the page
// as it was. Edits to the previous source that were not saved are lost with its clone.
void CAlarmLinkagePage::slot_ShowCurrentAlarmLinkInfo(int selected, CMyListItem *item)
{
    // The list item carries the source's address as an integer in m_userData.
    AlarmLinkSource *source = item ? reinterpret_cast<AlarmLinkSource *>(intptr_t(item->m_userData)) : nullptr;
    if (!source)
        return;
    show();
    // Must come before the combo box is cleared: the clearing signals an index change, and the old
    // clone must not be used for it.
    ForgetSource();
    // While this is false, slot_AlarmTypeChanged returns early, so the signals sent while the type
    // list is filled load nothing.
    m_sourceShown = selected == 1;
    m_cmbAlarmType->clear();
    m_curSource = source;
    m_editSource = source->Clone();
    // A video channel offers motion, shelter and loss, with types 1 to 3; any other channel type
    // offers just the sensor alarm, type 0. The item data, not the list position, is the type
    // passed to GetAction and AddAction.
    if (source->GetChannelType() == 0) {
        m_cmbAlarmType->addItem(Tr("Alarm.Motion"), 1);
        m_cmbAlarmType->addItem(Tr("Alarm.Shelter"), 2);
        m_cmbAlarmType->addItem(Tr("Alarm.Lost"), 3);
    } else {
        m_cmbAlarmType->addItem(Tr("Alarm.AlarmSensor"), 0);
    }
    m_cmbAlarmType->setCurrentIndex(0);
    if (!m_sourceShown) {
        m_curAction = nullptr;
        m_tableAlarm->setRowCount(0);
        m_sourceShown = true;
    }
    // Needed even though index 0 is already current: setCurrentIndex(0) then sends no signal, and
    // earlier signals may have been ignored.
    RefreshAlarmType();
}

void CAlarmLinkagePage::RefreshAlarmType()
{
    slot_AlarmTypeChanged(m_cmbAlarmType->currentIndex());
}

// Shows the action of the chosen type. Policy edits made under the previous type stay in the
// clone, but its check boxes and record time are read only by slot_btnSave, so unsaved changes to
// those are lost on a switch.
void CAlarmLinkagePage::slot_AlarmTypeChanged(int index)
{
    if (!m_editSource || !m_sourceShown || index < 0)
        return;
    const int type = m_cmbAlarmType->itemData(index).toInt();
    m_tableAlarm->setRowCount(0);
    // Null when the type has no action yet. The table then stays empty, the options are cleared
    // and the time shows 20; slot_btnAdd or slot_btnSave creates the action when it is needed.
    m_curAction = m_editSource->GetAction(type);
    if (m_curAction) {
        for (const AlarmLinkPolicy &policy : m_curAction->Policies()) {
            bool exists = false;
            const QString name = AlarmLinkText::DeviceName(policy.DevID, &exists);
            // A policy of a deleted camera stays in the action and is saved again.
            if (exists)
                AddPolicyRow(policy, name);
        }
    }
    m_btnEmap->setChecked(m_curAction && m_curAction->Emap);
    m_btnAlarmCap->setChecked(m_curAction && m_curAction->Capture);
    m_btnSound->setChecked(m_curAction && m_curAction->Sound);
    m_ckLinkSave->setChecked(m_curAction && m_curAction->AlarmRecord);
    const int after = m_curAction ? m_curAction->TimeAfter : 20;
    // A time that is not in the list gives index -1, and slot_btnSave then asks for a valid one if
    // recording is on.
    m_cmbTimeAfter->setCurrentIndex(m_cmbTimeAfter->findText(QString::number(after)));
}

void CAlarmLinkagePage::slot_selectAlarmTypeChanged(int index)
{
    // Recording options appear only for the first type in the list: motion for a video channel,
    // the sensor for an alarm input. Clearing the list gives index -1 and hides them.
    m_groupBoxLinkSave->setVisible(index == 0);
}

// Builds the link text, with the output counted from 1: output 2 of a decoder named Wall gives
// "Wall:3". Decoder 0, or one that is no longer a known device, reads as no link. slot_CellClicked
// splits this text at the colon again, so both must keep the same form.
QString CAlarmLinkagePage::DecoderLinkText(int decoder, int decoderChannel) const
{
    bool exists = false;
    const QString name = decoder != 0 ? AlarmLinkText::DeviceName(decoder, &exists) : QString();
    if (!exists)
        return Tr("Alarm.NoLink");
    return QStringLiteral("%1:%2").arg(name).arg(decoderChannel + 1);
}

void CAlarmLinkagePage::AddPolicyRow(const AlarmLinkPolicy &policy, const QString &deviceName)
{
    const int row = m_tableAlarm->rowCount();
    m_tableAlarm->insertRow(row);
    auto *device = new QTableWidgetItem(deviceName);
    // The device id and the channel counted from 0 are kept as item data and together identify the
    // policy. EditedPolicy looks the policy up by them, as the shown device name is no key.
    device->setData(PolicyKeyRole, int(policy.DevID));
    auto *channel = new QTableWidgetItem(QString::number(int(policy.Channel) + 1));
    channel->setData(PolicyKeyRole, int(policy.Channel));
    m_tableAlarm->setItem(row, ColDevice, device);
    m_tableAlarm->setItem(row, ColChannel, channel);
    // Shown one higher than stored: window 0 reads "1".
    m_tableAlarm->setItem(row, ColWindow, new QTableWidgetItem(QString::number(policy.window + 1)));
    m_tableAlarm->setItem(row, ColStayTime, new QTableWidgetItem(QString::number(policy.stayTime)));
    m_tableAlarm->setItem(row, ColPreset, new QTableWidgetItem(policy.Prepoint == 0 ? Tr("Alarm.NoLink")
                                                                                 : QString::number(policy.Prepoint)));
    m_tableAlarm->setItem(row, ColLinkWall,
                          new QTableWidgetItem(DecoderLinkText(policy.Decoder, uint16_t(policy.DecoderChanner))));
    auto *remove = new QPushButton(Tr("Alarm.Delete"));
    // Grey on the default skin's light rows; the other skins' rows are dark and take their main text colour.
    const CAppContext *context = CAppContext::GetInstance();
    remove->setStyleSheet(QStringLiteral("QPushButton{border:0px solid white;color:%1}")
                              .arg(context->GetOemType() == 0 ? QStringLiteral("#666666;") : context->m_mainColorStyle));
    connect(remove, &QPushButton::clicked, this, &CAlarmLinkagePage::slot_DelbtnClicked);
    // The table takes ownership of the button and removes it along with its row.
    m_tableAlarm->setCellWidget(row, ColDelete, remove);
}

// Makes the row the one being edited and copies its cell texts into the form. Setting the fields
// from code triggers none of the slots that store a policy.
void CAlarmLinkagePage::slot_CellClicked(int row, int)
{
    m_curRow = row;
    auto text = [this, row](int column) {
        const QTableWidgetItem *cell = m_tableAlarm->item(row, column);
        return cell ? cell->text() : QString();
    };
    m_cmbWndNo->setCurrentIndex(text(ColWindow).toInt());
    m_editStayTime->setText(text(ColStayTime));
    m_spPreset->setCurrentIndex(m_spPreset->findText(text(ColPreset)));
    const QStringList link = text(ColLinkWall).split(QLatin1Char(':'));
    // The decoder has to be set before its output, since a changed decoder rebuilds the output
    // list. For "Wall:3" the decoder named Wall is selected, then entry 3 of the output list,
    // which is stored output 2 because entry 0 means no link.
    if (link.size() == 2) {
        int decoder = 0;
        // Starts at 1 to skip the no-link entry, which also remains the choice if no name matches.
        for (int i = 1; i < m_cmbDecoder->count(); ++i) {
            if (m_cmbDecoder->itemText(i) == link[0]) {
                decoder = i;
                break;
            }
        }
        m_cmbDecoder->setCurrentIndex(decoder);
        m_cmbDecoderChannel->setCurrentIndex(link[1].toInt());
    } else {
        m_cmbDecoder->setCurrentIndex(0);
        m_cmbDecoderChannel->setCurrentIndex(0);
    }
}

void CAlarmLinkagePage::slot_ClickDeviceTree(const QModelIndex &index)
{
    const Tree_Item_Node *node = TreeItemInfoOf(index);
    m_hasTreeNode = node != nullptr;
    // Copied by value, so a later add does not depend on the model still holding the node.
    if (node)
        m_treeNode = *node;
}

void CAlarmLinkagePage::slot_DbClickDeviceTree(const QModelIndex &index)
{
    // Records the node first, because slot_btnAdd takes the device from m_treeNode and not from an
    // argument.
    slot_ClickDeviceTree(index);
    slot_btnAdd();
}

// Tells the user what is wrong with the stay time and returns false, or returns true with the
// seconds filled in. On false the seconds must not be used.
bool CAlarmLinkagePage::CheckStayTime(int *seconds)
{
    const QString text = m_editStayTime->text();
    if (text.isEmpty()) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.Stay time can't be empty!"));
        return false;
    }
    if (!DecimalValue(text, seconds) || *seconds < kMinStayTime || *seconds > kMaxStayTime) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.The stay time should be between 10 seconds and 12 hours!"));
        return false;
    }
    return true;
}

// Adds a policy for the last clicked tree node, with the stay time and preset from the form, the
// first free window and no decoder link. Each check returns before anything is added to the table.
void CAlarmLinkagePage::slot_btnAdd()
{
    if (!m_editSource || !m_sourceShown) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.Please first set the alarm source!"));
        return;
    }
    if (!m_hasTreeNode || m_treeNode.kind == TreeItemInfo::Group)
        return;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(m_treeNode.id);
    if (!device)
        return;
    const int deviceType = device->DevType;
    // GetDevice hands out a reference that must be given back. The type is copied first, so the
    // many returns below need no release of their own.
    device->Release();
    int channel = 0;
    // A channel node brings its own channel number. A device node is accepted only for device
    // types 2 and 3 and then stands for channel 0.
    if (m_treeNode.kind == TreeItemInfo::Channel)
        channel = m_treeNode.channel;
    else if (m_treeNode.kind != TreeItemInfo::Device || (deviceType != 2 && deviceType != 3))
        return;

    int stayTime = 0;
    if (!CheckStayTime(&stayTime))
        return;
    // The first policy of a type creates its action, which must exist before the duplicate and
    // window checks can ask it.
    if (!m_curAction) {
        const int index = m_cmbAlarmType->currentIndex();
        if (index < 0)
            return;
        m_curAction = m_editSource->AddAction(m_cmbAlarmType->itemData(index).toInt());
    }
    // Device and channel together are a policy's key within an action, so the pair may occur only
    // once.
    if (m_curAction->HasPolicy(m_treeNode.id, channel)) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.This policy is exist!"));
        return;
    }
    // Takes the lowest window no policy uses: with 0, 1 and 3 taken the loop stops at 2, shown as
    // 3. Reaching 9 means none is free. Policies of deleted devices count too, although they have
    // no row.
    int window = 0;
    while (window < kWindowCount
           && std::any_of(m_curAction->Policies().begin(), m_curAction->Policies().end(),
                          [window](const AlarmLinkPolicy &p) { return p.window == window; }))
        ++window;
    if (window == kWindowCount) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.All windows are exist!"));
        return;
    }
    AlarmLinkPolicy policy;
    policy.DevID = m_treeNode.id;
    policy.Channel = int16_t(channel);
    policy.Prepoint = int16_t(qMax(0, m_spPreset->currentIndex()));
    policy.window = int16_t(window);
    policy.stayTime = stayTime;
    policy.Decoder = 0;
    policy.DecoderChanner = int16_t(kNoDecoderChannel);
    m_curAction->AddPolicy(policy);
    AddPolicyRow(policy, AlarmLinkText::DeviceName(policy.DevID));
}

// Fetches a copy of the policy behind the current row; false if no valid row is selected, no
// action is loaded or the policy is not found. The edit slots change this copy, hand it to
// StorePolicy and then update the cell. FindPolicy reports success as 0.
bool CAlarmLinkagePage::EditedPolicy(AlarmLinkPolicy *policy) const
{
    if (m_curRow < 0 || m_curRow >= m_tableAlarm->rowCount() || !m_curAction)
        return false;
    const QTableWidgetItem *device = m_tableAlarm->item(m_curRow, ColDevice);
    const QTableWidgetItem *channel = m_tableAlarm->item(m_curRow, ColChannel);
    if (!device || !channel)
        return false;
    return m_curAction->FindPolicy(device->data(PolicyKeyRole).toInt(), channel->data(PolicyKeyRole).toInt(),
                                   *policy) == 0;
}

void CAlarmLinkagePage::StorePolicy(const AlarmLinkPolicy &policy)
{
    // The policy is found by its own device and channel, so callers must leave these two fields as
    // EditedPolicy filled them.
    m_curAction->ModifyPolicy(policy.DevID, policy.Channel, policy);
}

void CAlarmLinkagePage::slot_wndnoChanged(int index)
{
    AlarmLinkPolicy policy;
    // Entry 0, the automatic window, stores nothing; the policy keeps the window it has.
    if (index <= 0 || !EditedPolicy(&policy))
        return;
    if (m_curAction->IsWindowUsed(policy.DevID, policy.Channel, index - 1)) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.Current window exits!"));
        return;
    }
    policy.window = int16_t(index - 1);
    StorePolicy(policy);
    m_tableAlarm->item(m_curRow, ColWindow)->setText(QString::number(index));
}

// Runs at each keystroke, so the policy and its cell follow the typing. Text that is not a
// positive number, such as an emptied field, leaves the last stored time in place.
void CAlarmLinkagePage::slot_stayTimeChanged(const QString &text)
{
    AlarmLinkPolicy policy;
    int seconds = 0;
    if (!DecimalValue(text, &seconds) || seconds <= 0 || !EditedPolicy(&policy))
        return;
    policy.stayTime = seconds;
    StorePolicy(policy);
    m_tableAlarm->item(m_curRow, ColStayTime)->setText(QString::number(seconds));
}

void CAlarmLinkagePage::slot_presetChanged(int)
{
    AlarmLinkPolicy policy;
    if (!EditedPolicy(&policy))
        return;
    const int preset = qMax(0, m_spPreset->currentIndex());
    policy.Prepoint = int16_t(preset);
    StorePolicy(policy);
    m_tableAlarm->item(m_curRow, ColPreset)->setText(preset == 0 ? Tr("Alarm.NoLink") : QString::number(preset));
}

// Choosing a decoder only removes the old link, because its output number belonged to the previous
// decoder. The new link is made once an output is chosen, in slot_decoderChannelChanged.
void CAlarmLinkagePage::slot_decoderActived(int index)
{
    AlarmLinkPolicy policy;
    if (index < 0 || !EditedPolicy(&policy))
        return;
    policy.Decoder = 0;
    policy.DecoderChanner = int16_t(kNoDecoderChannel);
    StorePolicy(policy);
    m_tableAlarm->item(m_curRow, ColLinkWall)->setText(Tr("Alarm.NoLink"));
}

void CAlarmLinkagePage::slot_decoderChannelChanged(int index)
{
    AlarmLinkPolicy policy;
    if (index < 0 || !EditedPolicy(&policy))
        return;
    const int decoder = m_cmbDecoder->currentData().toInt();
    bool exists = false;
    // Called only to learn whether the decoder is still a known device; its name is not needed
    // here.
    if (decoder != 0)
        AlarmLinkText::DeviceName(decoder, &exists);
    // Entry 0 is the no-link choice. A decoder that has disappeared is treated the same way, so no
    // link to it is stored.
    if (index == 0 || !exists) {
        policy.Decoder = 0;
        policy.DecoderChanner = int16_t(kNoDecoderChannel);
    } else {
        // The list has the no-link entry in front, so entry 3 is output 2. An output reported as
        // used is refused before the policy is changed.
        if (m_curAction->IsDecoderChannelUsed(policy.DevID, policy.Channel, decoder, index - 1)) {
            AlarmLinkText::Prompt(QStringLiteral("Tip.The decorder channel is used!"));
            return;
        }
        policy.Decoder = decoder;
        policy.DecoderChanner = int16_t(index - 1);
    }
    StorePolicy(policy);
    m_tableAlarm->item(m_curRow, ColLinkWall)
        ->setText(DecoderLinkText(policy.Decoder, uint16_t(policy.DecoderChanner)));
}

void CAlarmLinkagePage::slot_DelbtnClicked()
{
    auto *button = qobject_cast<QWidget *>(sender());
    // The row is found from the button's position at the time of the click. A row number
    // remembered at creation would be wrong once a row above it had been deleted.
    const int row = button ? m_tableAlarm->indexAt(button->pos()).row() : -1;
    if (row >= 0 && m_curAction) {
        const QTableWidgetItem *device = m_tableAlarm->item(row, ColDevice);
        const QTableWidgetItem *channel = m_tableAlarm->item(row, ColChannel);
        // The channel cell shows the number counted from 1, so "5" becomes channel 4 again.
        if (device && channel)
            m_curAction->DeletePolicy(device->data(PolicyKeyRole).toInt(), channel->text().toInt() - 1);
        m_tableAlarm->removeRow(row);
        // The rows below have moved up, so the old index could now name another policy and the
        // form would edit that one.
        m_curRow = -1;
    }
    m_tableAlarm->setCurrentCell(-1, -1);
}

// Fills the decoder list with the no-link entry, whose id is 0, and the decoders that still exist
// as devices. The ids are sorted first because std::unique only removes equal neighbours; a
// decoder reported twice is listed once.
void CAlarmLinkagePage::slot_updateDecoder()
{
    m_cmbDecoder->clear();
    m_cmbDecoder->addItem(Tr("Alarm.NoLink"), 0);
    CDataManager *dm = CDataManager::GetInstance();
    std::vector<int> ids = dm->GetDecoders();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int id : ids) {
        bool exists = false;
        const QString name = AlarmLinkText::DeviceName(id, &exists);
        if (exists)
            m_cmbDecoder->addItem(name, id);
    }
}

// Rebuilds the output list for the chosen decoder. Index -1, sent when the decoder list is
// cleared, leaves it empty; no decoder or an unknown one leaves just the no-link entry.
void CAlarmLinkagePage::slot_decoderChanged(int index)
{
    m_cmbDecoderChannel->clear();
    if (index < 0)
        return;
    m_cmbDecoderChannel->addItem(Tr("Alarm.NoLink"));
    const int decoder = m_cmbDecoder->itemData(index).toInt();
    DEVICE_INFO *device = decoder != 0 ? CDataManager::GetInstance()->GetDevice(decoder) : nullptr;
    if (!device)
        return;
    // A negative count becomes 0. The upper bound of 32767 keeps the highest stored output, 32766,
    // within the int16_t field of the policy.
    const int outputs = qBound(0, int(device->TotalChannel), 0x7FFF);
    device->Release();
    const QString channel = Tr("Alarm.Channel");
    for (int i = 1; i <= outputs; ++i)
        m_cmbDecoderChannel->addItem(QStringLiteral("%1%2").arg(channel).arg(i));
}

void CAlarmLinkagePage::slot_stateChanged()
{
    // The switch is read when the linkage is saved.
}

// Completes the current action with the options on the form, then copies the whole clone to the
// source. Policy edits under other alarm types are therefore saved too, while the options are
// taken only for the type shown.
void CAlarmLinkagePage::slot_btnSave()
{
    if (!m_editSource || !m_curSource)
        return;
    if (!m_curAction && m_cmbAlarmType->currentIndex() < 0) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.Please select one alarm type!"));
        return;
    }
    if (m_tableAlarm->rowCount() == 0) {
        AlarmLinkText::Prompt(QStringLiteral("Tip.Please add at least one linkage object!"));
        return;
    }
    if (!m_curAction)
        m_curAction = m_editSource->AddAction(m_cmbAlarmType->currentData().toInt());
    // From here to the copy below only the clone changes, so the return for a missing record time
    // leaves the source as it was.
    m_curAction->Capture = m_btnAlarmCap->isChecked() ? 1 : 0;
    m_curAction->Emap = m_btnEmap->isChecked() ? 1 : 0;
    m_curAction->Sound = m_btnSound->isChecked() ? 1 : 0;
    m_curAction->AlarmRecord = m_ckLinkSave->isChecked() ? 1 : 0;
    // With recording off, the action keeps the times it already had.
    if (m_ckLinkSave->isChecked()) {
        if (m_cmbTimeAfter->currentIndex() < 0) {
            AlarmLinkText::Prompt(QStringLiteral("Tip.Please select the true alarm link record save time!"));
            return;
        }
        // The backup program records this long before and after the alarm.
        const int seconds = m_cmbTimeAfter->currentText().toInt();
        m_curAction->TimeAfter = int16_t(seconds);
        m_curAction->TimeBefore = int16_t(seconds);
    }
    bool restart = false;
    // The question is asked only if the backup state is nonzero. Declining still saves the linkage
    // and just skips the restart command.
    if (CAppContext::GetInstance()->m_runState.backupState != 0)
        restart = AlarmLinkText::Ask(QStringLiteral(
            "Tip.The alarmlink record configure is changed,to restart the backup progress to use the new configure?"));
    // Contents are copied instead of swapping pointers, so the source keeps its address for its
    // other users, and m_curAction stays valid in the clone for further editing.
    m_curSource->CopyFrom(m_editSource);
    emit sig_saveAlarmSource();
    // The backup program reads the new rules from alarmlink.xml, written just above.
    if (restart)
        emit sig_sendBackProgressInfo(4);
}

void CAlarmLinkagePage::slot_btnCancel()
{
    if (!m_editSource || !m_curSource)
        return;
    // Cleared before the copy, since CopyFrom overwrites the clone this pointer leads into.
    // RefreshAlarmType then fetches the action again for the type still selected and refills the
    // table and options.
    m_curAction = nullptr;
    m_editSource->CopyFrom(m_curSource);
    RefreshAlarmType();
}
