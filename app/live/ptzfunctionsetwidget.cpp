/*
 * Builds the set-up form and turns its buttons into numbered requests that go out through
 * m_request. The add and delete slots leave the tables alone; the rows change when the matching
 * answer reaches OnPtzResult. The tables are filled either in bulk from the CDataManager store or
 * row by row from the values of the answered request. The preset table, the point combo and the
 * tour table are kept in step, since the combo offers the table's presets and a tour row shows a
 * stored preset. SetChannel has to run before the slots are of use, because it gives m_request its
 * target.
 */
#include "ptzfunctionsetwidget.h"

#include "ptzformparts.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/eladtictitle.h"
#include "widgets/picturebutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

using namespace PtzForm;

namespace {

// The order must match the headings given to SetUpTable in BuildForm. Dwell comes before speed
// here, whereas requests and SetSpeedAndDwell take speed first, so the two orders must not be
// mixed up.
enum PresetColumn { PRESET_NUMBER = 0, PRESET_NAME = 1, PRESET_DWELL = 2, PRESET_SPEED = 3 };
// The text in TOUR_PRESET is read back as a number by CellNumber and RemoveRows, so it has to stay
// a plain preset number with no decoration.
enum TourColumn { TOUR_PRESET = 0, TOUR_NAME = 1 };

// The body of a style rule together with its closing brace. The user supplies the selector and the
// opening brace, and must not close the rule again.
const char kGradient[] = "\tborder-bottom:1px solid rgb(176, 176, 176);\n"
                         "\tbackground:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(253, 253, 253, "
                         "255),stop:1 rgba(230, 230, 230, 255));\n}";

// Gives a preset without a name its number as text, so that the name column is not blank: number 7
// with an empty name is shown as "7".
QString NameOrNumber(const PTZ_PRESET_INFO &preset)
{
    const QString name = CPtzRequest::PresetName(preset);
    return name.isEmpty() ? QString::number(preset.byPresetNo) : name;
}

// The layout is created without a parent; BuildForm hands it over with addLayout, after which the
// enclosing layout owns it.
QHBoxLayout *Row(const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(name);
    return row;
}

} // namespace

// BuildForm has to come first: until it has run, the widget members are null, and both ShowTab and
// the connections use them. Connecting last also means that the starting values set in BuildForm
// do not trigger the slots.
CPtzFunctionSetWidget::CPtzFunctionSetWidget(QWidget *parent) : CPtzSetupDialog(parent)
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("CPtzFunctionSetWidgetback"));
    form->setStyleSheet(QStringLiteral("#CPtzFunctionSetWidgetback{background:rgba(0,0,0,0)}"));
    BuildForm(form);
    m_bodyLayout->addWidget(form);
    ShowTab(false);

    // The line-scan and pattern buttons are handed to the base class; this class has no slots of
    // its own for them.
    ConnectScanButtons(m_btnSetLeft, m_btnSetRignt, m_btnStartSet, m_btnStopSet);
    connect(m_btnAddPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddpoint);
    connect(m_btnDelPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelpoint);
    connect(m_btnAddPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddTracepoint);
    connect(m_btnDelPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelTracepoint);
    connect(m_btnClear, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnClearTrace);
    connect(m_spinTrace, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CPtzFunctionSetWidget::slot_OnTraceValueChanged);
    connect(m_tablePoint, &QTableWidget::cellClicked, this, &CPtzFunctionSetWidget::slot_OnTablePointListSel);
    connect(m_lbPreset, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnPreset);
    connect(m_lbTour, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnTour);
}

CPtzFunctionSetWidget::~CPtzFunctionSetWidget() = default;

// Creates the widgets and stores them in the members. Layouts take the widgets over as they are
// added, so the members are plain pointers that are not deleted by hand.
void CPtzFunctionSetWidget::BuildForm(QWidget *form)
{
    form->resize(561, 400);
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form->setMaximumHeight(400);
    form->setStyleSheet(QStringLiteral("QWidget#CPtzFunctionSetWidget{\n%1\nQToolButton{\nborder:0px;\n}\n")
                            .arg(QLatin1String(kGradient)));
    auto *outer = new QVBoxLayout(form);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // FrameColumn also sets the frame member through its second argument, so the frame can be
    // styled only after this call.
    QVBoxLayout *column = FrameColumn(400, &frame);
    frame->setStyleSheet(QStringLiteral("QFrame#frame{\n%1").arg(QLatin1String(kGradient)));
    outer->addWidget(frame);

    // Line scan and pattern, one row.
    m_lbScanPattern = HeadLabel(QStringLiteral("m_lbScanPattern"), QStringLiteral("PTZ.LineScan/Pattern"));
    column->addWidget(SectionHead(QStringLiteral("widget_3"), QStringLiteral("horizontalLayout_6"), m_lbScanPattern,
                                  QStringLiteral("line_4")));
    auto *scan = new QWidget;
    scan->setObjectName(QStringLiteral("m_widgetScan"));
    auto *scanGrid = new QGridLayout(scan);
    scanGrid->setObjectName(QStringLiteral("gridLayout_3"));
    // The current margins are read so that the right one keeps its default while the other three
    // are replaced.
    const QMargins scanMargins = scanGrid->contentsMargins();
    scanGrid->setContentsMargins(15, 2, scanMargins.right(), 5);
    m_lbLineScan = Label(QStringLiteral("m_lbLineScan"), QStringLiteral("PTZ.LineScan"));
    m_btnSetLeft = Button(QStringLiteral("m_btnSetLeft"), QStringLiteral("PTZ.SetLeft"));
    m_btnSetRignt = Button(QStringLiteral("m_btnSetRignt"), QStringLiteral("PTZ.SetRight"));
    m_lbPattern = Label(QStringLiteral("m_lbPattern"), QStringLiteral("PTZ.Pattern"));
    m_btnStartSet = Button(QStringLiteral("m_btnStartSet"), QStringLiteral("PTZ.StartSet"));
    m_btnStopSet = Button(QStringLiteral("m_btnStopSet"), QStringLiteral("PTZ.StopSet"));
    scanGrid->addWidget(m_lbLineScan, 0, 0);
    scanGrid->addWidget(m_btnSetLeft, 0, 1);
    scanGrid->addWidget(m_btnSetRignt, 0, 2);
    // Grid column 3 is left unused between the line-scan buttons and the pattern label; the
    // expanding spacer in column 7 takes up spare width and holds the row to the left.
    scanGrid->addWidget(m_lbPattern, 0, 4);
    scanGrid->addWidget(m_btnStartSet, 0, 5);
    scanGrid->addWidget(m_btnStopSet, 0, 6);
    scanGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 7);
    column->addWidget(scan);

    // Preset tab.
    m_lbPreset = Title(QStringLiteral("m_lbPreset"), QStringLiteral("PTZ.Preset"));
    QWidget *presetHead = SectionHead(QStringLiteral("widget_2"), QStringLiteral("horizontalLayout_4"), m_lbPreset,
                                      QStringLiteral("line_2"));
    presetHead->setMinimumWidth(20);
    column->addWidget(presetHead);
    m_widgetPreset = new QWidget;
    m_widgetPreset->setObjectName(QStringLiteral("m_widgetPreset"));
    auto *presetGrid = new QGridLayout(m_widgetPreset);
    presetGrid->setObjectName(QStringLiteral("gridLayout"));
    presetGrid->setSizeConstraint(QLayout::SetMinAndMaxSize);
    presetGrid->setContentsMargins(15, 0, 15, 0);
    m_lbPointNum = Label(QStringLiteral("m_lbPointNum"), QStringLiteral("PTZ.PointNum"));
    m_spinPoint = Spin(QStringLiteral("m_spinPoint"), 1, 256);
    m_spinPoint->setMinimumWidth(100);
    m_spinPoint->setValue(1);
    m_lbPointName = Label(QStringLiteral("m_lbPointName"), QStringLiteral("PTZ.PointName"));
    m_editName = Edit(QStringLiteral("m_editName"));
    CPtzRequest::LimitNameEdit(m_editName);
    m_btnAddPoint = Button(QStringLiteral("m_btnAddPoint"), QStringLiteral("PTZ.Add"));
    m_lbSpeed = Label(QStringLiteral("m_lbSpeed"), QStringLiteral("PTZ.Speed"));
    m_lbSpeed->setFixedWidth(100);
    // Speed 5 and dwell 10 are what an added preset carries if the user leaves these two boxes
    // untouched.
    m_spinSpeed = Spin(QStringLiteral("m_spinSpeed"), 1, 15);
    m_spinSpeed->setFixedWidth(100);
    m_spinSpeed->setValue(5);
    m_lbTime = Label(QStringLiteral("m_lbTime"), QStringLiteral("PTZ.StayTime"));
    m_lbTime->setFixedWidth(100);
    m_spinTime = Spin(QStringLiteral("m_spinTime"), 1, 255);
    m_spinTime->setFixedWidth(100);
    m_spinTime->setValue(10);
    m_btnDelPoint = Button(QStringLiteral("m_btnDelPoint"), QStringLiteral("PTZ.Del"));
    m_tablePoint = new QTableWidget;
    m_tablePoint->setObjectName(QStringLiteral("m_tablePoint"));
    m_tablePoint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tablePoint->setMaximumSize(620, 220);
    // Four headings in the order of PresetColumn; a column added or moved here needs the same
    // change in the enum.
    CPtzRequest::SetUpTable(m_tablePoint,
                            {QStringLiteral("PTZ.Point No."), QStringLiteral("PTZ.PointName"),
                             QStringLiteral("PTZ.StayTime"), QStringLiteral("PTZ.Speed")},
                            {150, 150, 100, 100});
    presetGrid->addWidget(m_lbPointNum, 0, 0);
    presetGrid->addWidget(m_spinPoint, 0, 1);
    presetGrid->addWidget(m_lbPointName, 0, 2);
    presetGrid->addWidget(m_editName, 0, 3);
    presetGrid->addWidget(m_btnAddPoint, 0, 4);
    presetGrid->addWidget(m_lbSpeed, 1, 0);
    presetGrid->addWidget(m_spinSpeed, 1, 1);
    presetGrid->addWidget(m_lbTime, 1, 2);
    presetGrid->addWidget(m_spinTime, 1, 3);
    presetGrid->addWidget(m_btnDelPoint, 1, 4);
    presetGrid->addWidget(m_tablePoint, 3, 0, 1, 5);
    column->addWidget(m_widgetPreset);

    // Tour tab.
    m_lbTour = Title(QStringLiteral("m_lbTour"), QStringLiteral("PTZ.Cruising"));
    m_lbTour->setMinimumWidth(100);
    m_lbTour->setMaximumWidth(150);
    column->addWidget(SectionHead(QStringLiteral("widget"), QStringLiteral("horizontalLayout_3"), m_lbTour,
                                  QStringLiteral("line")));
    m_widgetTrace = new QWidget;
    m_widgetTrace->setObjectName(QStringLiteral("m_widgetTrace"));
    auto *tourColumn = new QVBoxLayout(m_widgetTrace);
    tourColumn->setObjectName(QStringLiteral("verticalLayout_3"));
    QHBoxLayout *choice = Row(QStringLiteral("horizontalLayout_2"));
    m_lbTraceNm = Label(QStringLiteral("m_lbTraceNm"), QStringLiteral("PTZ.Tour NO."));
    m_lbTraceNm->setMaximumWidth(100);
    // The value is used unchanged as the tour number, both in requests and in the store lookup,
    // with no shift to a zero base.
    m_spinTrace = Spin(QStringLiteral("m_spinTrace"), 1, 8);
    m_spinTrace->setMinimumWidth(100);
    m_spinTrace->setMaximumWidth(200);
    m_spinTrace->setValue(1);
    m_lbPointNum2 = Label(QStringLiteral("m_lbPointNum2"), QStringLiteral("PTZ.Point No."));
    m_lbPointNum2->setMaximumWidth(100);
    // Starts empty. AddPresetRow and RemovePresetRow maintain its items, so only presets listed in
    // the preset table can be picked for a tour.
    m_cmbPointNum = new QComboBox;
    m_cmbPointNum->setObjectName(QStringLiteral("m_cmbPointNum"));
    m_cmbPointNum->setMinimumWidth(100);
    m_cmbPointNum->setMaximumWidth(200);
    m_cmbPointNum->setContextMenuPolicy(Qt::NoContextMenu);
    choice->addWidget(m_lbTraceNm);
    choice->addWidget(m_spinTrace);
    choice->addWidget(m_lbPointNum2);
    choice->addWidget(m_cmbPointNum);
    choice->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QHBoxLayout *buttons = Row(QStringLiteral("horizontalLayout"));
    m_btnClear = Button(QStringLiteral("m_btnClear"), QStringLiteral("PTZ.Clear"));
    m_btnAddPoint_2 = Button(QStringLiteral("m_btnAddPoint_2"), QStringLiteral("PTZ.Add"));
    m_btnDelPoint_2 = Button(QStringLiteral("m_btnDelPoint_2"), QStringLiteral("PTZ.Del"));
    buttons->addWidget(m_btnClear);
    buttons->addWidget(m_btnAddPoint_2);
    buttons->addWidget(m_btnDelPoint_2);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_tableTrace = new QTableWidget;
    m_tableTrace->setObjectName(QStringLiteral("m_tableTrace"));
    m_tableTrace->setMinimumWidth(500);
    m_tableTrace->setMaximumSize(650, 220);
    CPtzRequest::SetUpTable(m_tableTrace, {QStringLiteral("PTZ.Point No."), QStringLiteral("PTZ.PointName"), QString()},
                            {100, 100});
    tourColumn->addLayout(choice);
    tourColumn->addLayout(buttons);
    tourColumn->addWidget(m_tableTrace);
    column->addWidget(m_widgetTrace);
}

// Shows at once what the store holds and requests only what it lacks: 252 for presets, 255 for
// tours. Their answers run the same fill methods again through OnPtzResult. The target is set
// first because the store key and the requests come from m_request. The tour number is not reset,
// so the tour chosen for an earlier pane stays selected.
int CPtzFunctionSetWidget::SetChannel(int pane, int deviceId, int channel)
{
    m_request.SetTarget(pane, deviceId, channel);
    CDataManager *dm = CDataManager::GetInstance();
    const bool presetsStored = dm->HasPtzPresets(m_request.Key());
    const bool toursStored = dm->HasPtzCruises(m_request.Key());
    FillPresetTable(deviceId, channel);
    if (!presetsStored)
        m_request.Post(m_request.Build(252));
    FillTourTable(m_spinTrace->value());
    if (!toursStored)
        m_request.Post(m_request.Build(255));
    return 0;
}

// Sends 253 with the number, name, speed and dwell time. The table row is written when the answer
// arrives, from the values carried in this request.
void CPtzFunctionSetWidget::slot_OnBtnAddpoint()
{
    m_request.PostIfLive(m_request.Preset(253, m_spinPoint->value(), m_editName->text(), m_spinSpeed->value(),
                                          m_spinTime->value()));
}

// The preset to delete is the one in the number box, not the table's current row; clicking a row
// copies its number into that box first.
void CPtzFunctionSetWidget::slot_OnBtnDelpoint()
{
    m_request.PostIfLive(m_request.Preset(254, m_spinPoint->value(), m_editName->text()));
}

// With tour 3 and preset 12 selected, the request carries 3 and 12, which OnPtzResult reads back
// as param[1] and param[2].
void CPtzFunctionSetWidget::slot_OnBtnAddTracepoint()
{
    // These devices take a point's dwell time and speed from the preset itself.
    m_request.PostIfLive(m_request.TourPoint(256, m_spinTrace->value(), m_cmbPointNum->currentText().toInt(), 0, 0, 0));
}

void CPtzFunctionSetWidget::slot_OnBtnDelTracepoint()
{
    int presetNo = 0;
    // Without a current row currentRow() is -1, and without a number in the row there is no point
    // to name; in either case no request is sent.
    if (!CPtzRequest::CellNumber(m_tableTrace, m_tableTrace->currentRow(), TOUR_PRESET, &presetNo))
        return;
    m_request.PostIfLive(m_request.TourPoint(257, m_spinTrace->value(), presetNo, 0, 0, 0));
}

void CPtzFunctionSetWidget::slot_OnBtnClearTrace()
{
    m_request.PostIfLive(m_request.TourPoint(258, m_spinTrace->value(), 0, 0, 0, 0));
}

// Shows the newly chosen tour from the store without asking the device. Answers 256 and 257 for a
// tour that is not selected are not drawn, so this refill is what brings the table up to date.
void CPtzFunctionSetWidget::slot_OnTraceValueChanged(int value)
{
    FillTourTable(value);
}

// Copies the clicked preset's number and name into the input fields, from which the add and delete
// slots read.
void CPtzFunctionSetWidget::slot_OnTablePointListSel(int row, int column)
{
    Q_UNUSED(column)
    const QTableWidgetItem *number = m_tablePoint->item(row, PRESET_NUMBER);
    const QTableWidgetItem *name = m_tablePoint->item(row, PRESET_NAME);
    // item() returns null for a cell that was never set, so both cells are checked before their
    // text is read.
    if (!number || !name)
        return;
    m_spinPoint->setValue(number->text().toInt());
    m_editName->setText(name->text());
}

void CPtzFunctionSetWidget::slot_OnBtnPreset()
{
    ShowTab(false);
}

// A negative factory code or code 1 leaves the current tab as it is; other codes open the tour
// tab.
void CPtzFunctionSetWidget::slot_OnBtnTour()
{
    const int factory = CPtzRequest::DeviceFactory(m_request.DeviceId());
    if (factory >= 0 && factory != 1)
        ShowTab(true);
}

// Sets the checked state of both titles and the visibility of both bodies from one flag, so
// exactly one part is marked and shown.
void CPtzFunctionSetWidget::ShowTab(bool tour)
{
    m_lbPreset->setChecked(!tour);
    m_lbTour->setChecked(tour);
    m_widgetPreset->setVisible(!tour);
    m_widgetTrace->setVisible(tour);
}

// Empties the table and the combo together. AddPresetRow adds a combo item only when it inserts a
// table row, so clearing just the table would give duplicate items. If the store has no list, both
// stay empty.
void CPtzFunctionSetWidget::FillPresetTable(int deviceId, int channel)
{
    m_tablePoint->setRowCount(0);
    m_cmbPointNum->clear();
    std::unique_ptr<PtzPresetList> list(new PtzPresetList());
    if (!CDataManager::GetInstance()->GetPtzPresetList(CDataManager::ChannelKey(deviceId, channel), list.get()))
        return;
    // Bounds the stored count before it is used as an index limit: a count of -1 gives no rows,
    // and one above PTZ_MAX_PRESETS is cut to that limit.
    const int count = qBound(0, int(list->nCount), int(PTZ_MAX_PRESETS));
    for (int i = 0; i < count; ++i)
        AddPresetRow(list->presets[i]);
}

// Inserts or updates by preset number, so a number has one row. If preset 5 is stored again under
// a new name, the loop stops at its row, the combo is left alone and only name, dwell and speed
// are rewritten. If no row matches, the loop ends at rowCount(), which is where the new row goes.
void CPtzFunctionSetWidget::AddPresetRow(const PTZ_PRESET_INFO &preset)
{
    int row = 0;
    for (; row < m_tablePoint->rowCount(); ++row) {
        int number = -1;
        if (CPtzRequest::CellNumber(m_tablePoint, row, PRESET_NUMBER, &number) && number == preset.byPresetNo)
            break;
    }
    if (row == m_tablePoint->rowCount()) {
        m_tablePoint->insertRow(row);
        CPtzRequest::SetCell(m_tablePoint, row, PRESET_NUMBER, QString::number(preset.byPresetNo));
        m_cmbPointNum->addItem(QString::number(preset.byPresetNo));
    }
    CPtzRequest::SetCell(m_tablePoint, row, PRESET_NAME, NameOrNumber(preset));
    CPtzRequest::SetCell(m_tablePoint, row, PRESET_DWELL, QString::number(CPtzRequest::Dwell(preset)));
    CPtzRequest::SetCell(m_tablePoint, row, PRESET_SPEED, QString::number(CPtzRequest::Speed(preset)));
}

// A deleted preset has to vanish from all three places: its table row, its combo item and its rows
// in the tour on display.
void CPtzFunctionSetWidget::RemovePresetRow(int presetNo)
{
    CPtzRequest::RemoveRows(m_tablePoint, PRESET_NUMBER, presetNo);
    // findText matches the whole text by default, so removing preset 1 does not hit item 12; it
    // returns -1 if there is no such item.
    const int item = m_cmbPointNum->findText(QString::number(presetNo));
    if (item >= 0)
        m_cmbPointNum->removeItem(item);
    RemoveTourRows(presetNo);
}

void CPtzFunctionSetWidget::RemoveTourRows(int presetNo)
{
    CPtzRequest::RemoveRows(m_tableTrace, TOUR_PRESET, presetNo);
}

// Rebuilds the table from the stored tour. Points whose preset is not in the store are skipped, so
// there may be fewer rows than points, and a row index is not necessarily the point's index in the
// tour.
void CPtzFunctionSetWidget::FillTourTable(int tour)
{
    m_tableTrace->setRowCount(0);
    CDataManager *dm = CDataManager::GetInstance();
    // Value-initialised because the result of GetCruiseInfo is not checked: if the lookup writes
    // nothing, the count is 0 and the table stays empty.
    std::unique_ptr<PTZ_CRUISE_INFO> cruise(new PTZ_CRUISE_INFO());
    dm->GetCruiseInfo(m_request.Key(), tour, cruise.get());
    // Only the low byte of wPointCount counts, so 0x0103 means 3 points; the result is then
    // limited to PTZ_MAX_CRUISE_POINTS.
    const int count = qMin(int(uint8_t(cruise->wPointCount)), int(PTZ_MAX_CRUISE_POINTS));
    for (int i = 0; i < count; ++i) {
        PTZ_PRESET_INFO preset;
        if (dm->FindPtzPreset(m_request.Key(), cruise->points[i].byPresetNo, &preset))
            AddTourRow(preset);
    }
}

// Appends without looking for an existing row, unlike AddPresetRow, so a tour that visits a preset
// twice shows it twice.
void CPtzFunctionSetWidget::AddTourRow(const PTZ_PRESET_INFO &preset)
{
    const int row = m_tableTrace->rowCount();
    m_tableTrace->insertRow(row);
    CPtzRequest::SetCell(m_tableTrace, row, TOUR_PRESET, QString::number(preset.byPresetNo));
    CPtzRequest::SetCell(m_tableTrace, row, TOUR_NAME, NameOrNumber(preset));
}

// Brings the tables up to date after an answer. The details are taken from the request, as the
// answer itself is used only in the IsOwnAnswer check; answers that fail that check are dropped.
int CPtzFunctionSetWidget::OnPtzResult(const MdlMessage &request, const MdlMessage &response)
{
    if (!m_request.IsOwnAnswer(request, response))
        return 0;
    const int code = request.code;
    // The user may have turned to another tour while the request was under way. If a point was
    // added to tour 2 and tour 3 is now shown, drawing it would put the row in the wrong table.
    if ((code == 256 || code == 257) && request.param[1] != m_spinTrace->value())
        return 0;
    switch (code) {
    case 252:
        FillPresetTable(request.param[MDL_PARAM_DEVICE], request.param[MDL_PARAM_CHANNEL]);
        break;
    case 253: {
        PTZ_PRESET_INFO preset;
        // Zeroed first, so that the bytes after a short name are 0 and no field is left undefined.
        std::memset(&preset, 0, sizeof preset);
        preset.byHead[0] = uint8_t(request.param[MDL_PARAM_CHANNEL]);
        preset.byPresetNo = uint8_t(request.param[7]);
        CPtzRequest::SetSpeedAndDwell(&preset, request.param[1], request.param[2]);
        const QByteArray name = CPtzRequest::PresetNameBytes(QString::fromUtf8(MdlText(request.text1)));
        // Copies exactly name.size() bytes, so it relies on PresetNameBytes returning no more than
        // byRest can hold.
        std::memcpy(preset.byRest, name.constData(), size_t(name.size()));
        AddPresetRow(preset);
        break;
    }
    case 254:
        RemovePresetRow(request.param[7]);
        break;
    case 255:
        // No tour check is needed here, since the selected tour is read afresh from the store.
        FillTourTable(m_spinTrace->value());
        break;
    case 256: {
        PTZ_PRESET_INFO preset;
        // The request carries only the preset's number, so the name comes from the store; an
        // unknown preset adds no row.
        if (CDataManager::GetInstance()->FindPtzPreset(m_request.Key(), request.param[2], &preset))
            AddTourRow(preset);
        break;
    }
    case 257:
        RemoveTourRows(request.param[2]);
        break;
    default:
        break;
    }
    return 0;
}
