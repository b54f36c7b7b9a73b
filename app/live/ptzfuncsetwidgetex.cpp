/*
 * Runs the set-up form for line scan, pattern, presets and tours of one camera channel. SetChannel
 * must come first, since it sets the target that the requests and the data manager lookups use.
 * Button slots only send requests; the tour table changes when the answer comes back through
 * OnPtzResult, which refills it or adds or removes one row. The tour number box chooses which tour
 * the table shows. m_selectedPoint carries the point index of the last clicked or added row to the
 * delete slot.
 */
#include "ptzfuncsetwidgetex.h"

#include "ptzformparts.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/eladtictitle.h"
#include "widgets/picturebutton.h"
#include "widgets/tipsdlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

using namespace PtzForm;

namespace {

// The order has to match the headings given to SetUpTable in BuildForm. COL_PRESET is the preset a
// point moves to, COL_POINT the place of that point in its tour, so one preset can occur at
// several points.
enum TourColumn { COL_PRESET = 0, COL_DWELL = 1, COL_SPEED = 2, COL_POINT = 3 };

// Decides in SetChannel whether the tour table and the dwell and speed fields are shown and the
// tour list is requested. For other factory codes the tour number, the preset box and the buttons
// stay visible.
bool KeepsTours(int factory)
{
    return factory == 4 || factory == 6;
}

// The layout made here is a QVBoxLayout, which is what makes the static_cast of layout() in
// BuildForm valid. Change the two together.
QWidget *Section(const QString &name, const QString &layoutName)
{
    auto *section = new QWidget;
    section->setObjectName(name);
    section->setStyleSheet(QString());
    auto *layout = new QVBoxLayout(section);
    layout->setObjectName(layoutName);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    return section;
}

// The grid has no parent yet. Widgets added to it get theirs once addLayout attaches it to a
// section's column.
QGridLayout *Grid(const QString &name)
{
    auto *grid = new QGridLayout;
    grid->setObjectName(name);
    grid->setSpacing(6);
    return grid;
}

QHBoxLayout *Row(const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(name);
    row->setSpacing(6);
    return row;
}

} // namespace

CPtzFuncSetWidgetEx::CPtzFuncSetWidgetEx(QWidget *parent) : CPtzSetupDialog(parent)
{
    auto *form = new QWidget;
    // The form has to exist before the connections below, which use the button pointers it fills
    // in. It also means that the tour box moves from 0 to 1 while being set up without calling
    // slot_OnTraceValueChanged, so no tour is looked up before a channel is set.
    BuildForm(form);
    m_bodyLayout->addWidget(form);
    // The #frame selector limits the background to the object FrameColumn names "frame". A plain
    // QFrame rule would also reach the labels and lines inside, since QLabel is a QFrame too.
    frame->setStyleSheet(QStringLiteral("QFrame#frame{%1}")
                             .arg(CAppContext::GetInstance()->SkinValue(QStringLiteral("/MultiView/POP_BKGround"))));

    ConnectScanButtons(m_btnSetLeft, m_btnSetRignt, m_btnStartSet, m_btnStopSet);
    connect(m_btnAddPoint, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnAddpoint);
    connect(m_btnDelPoint, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnDelpoint);
    connect(m_btnAddPoint_2, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnAddTracepoint);
    connect(m_btnDelPoint_2, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnDelTracepoint);
    connect(m_btnClear, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnClearTrace);
    connect(m_tableTrace, &QTableWidget::cellClicked, this, &CPtzFuncSetWidgetEx::slot_OnListSelected);
    connect(m_spinTrace, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CPtzFuncSetWidgetEx::slot_OnTraceValueChanged);
}

CPtzFuncSetWidgetEx::~CPtzFuncSetWidgetEx() = default;

// Stacks three sections in the frame's column, each a head followed by its body. The widgets are
// kept in members because the slots read them and SetChannel shows or hides some of them.
void CPtzFuncSetWidgetEx::BuildForm(QWidget *form)
{
    form->setObjectName(QStringLiteral("CPtzFuncSetWidgetEx"));
    form->resize(324, 445);
    form->setStyleSheet(QStringLiteral("QToolButton{\nborder:0px;\n}\n"));
    auto *outer = new QVBoxLayout(form);
    outer->setObjectName(QStringLiteral("verticalLayout_5"));
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);

    // FrameColumn also sets the frame member, which the next lines and the constructor's style
    // sheet use.
    QVBoxLayout *column = FrameColumn(500, &frame);
    frame->setMinimumWidth(320);
    outer->addWidget(frame);

    // Line scan and pattern.
    m_lbScanPattern = HeadLabel(QStringLiteral("m_lbScanPattern"), QStringLiteral("PTZ.LineScan/Pattern"));
    column->addWidget(SectionHead(QStringLiteral("widget_4"), QStringLiteral("horizontalLayout_7"), m_lbScanPattern,
                                  QStringLiteral("line_5")));
    QWidget *scan = Section(QStringLiteral("m_widgetScan_2"), QStringLiteral("verticalLayout_4"));
    QGridLayout *scanGrid = Grid(QStringLiteral("gridLayout_3"));
    static_cast<QVBoxLayout *>(scan->layout())->addLayout(scanGrid);
    m_lbLineScan = Label(QStringLiteral("m_lbLineScan"), QStringLiteral("PTZ.LineScan"));
    m_btnSetLeft = Button(QStringLiteral("m_btnSetLeft"), QStringLiteral("PTZ.SetLeft"));
    m_btnSetRignt = Button(QStringLiteral("m_btnSetRignt"), QStringLiteral("PTZ.SetRight"));
    m_lbPattern = Label(QStringLiteral("m_lbPattern"), QStringLiteral("PTZ.Pattern"));
    m_btnStartSet = Button(QStringLiteral("m_btnStartSet"), QStringLiteral("PTZ.StartSet"));
    m_btnStopSet = Button(QStringLiteral("m_btnStopSet"), QStringLiteral("PTZ.StopSet"));
    scanGrid->addWidget(m_lbLineScan, 0, 1);
    scanGrid->addWidget(m_btnSetLeft, 0, 2);
    scanGrid->addWidget(m_btnSetRignt, 0, 3);
    scanGrid->addWidget(m_lbPattern, 2, 1);
    scanGrid->addWidget(m_btnStartSet, 2, 2);
    scanGrid->addWidget(m_btnStopSet, 2, 3);
    column->addWidget(scan);

    // Presets.
    m_lbPreset = Title(QStringLiteral("m_lbPreset"), QStringLiteral("PTZ.Preset"));
    QWidget *presetHead = SectionHead(QStringLiteral("widget_2"), QStringLiteral("horizontalLayout_4"), m_lbPreset,
                                      QStringLiteral("line_2"));
    presetHead->setMinimumWidth(20);
    column->addWidget(presetHead);
    m_widgetPreset = Section(QStringLiteral("m_widgetPreset"), QStringLiteral("verticalLayout_3"));
    QGridLayout *presetGrid = Grid(QStringLiteral("gridLayout"));
    m_lbPointNum = Label(QStringLiteral("m_lbPointNum"), QStringLiteral("PTZ.PointNum"));
    m_spinPoint = Spin(QStringLiteral("m_spinPoint"), 1, 256);
    m_spinPoint->setMinimumWidth(100);
    m_lbPointName = Label(QStringLiteral("m_lbPointName"), QStringLiteral("PTZ.PointName"));
    m_editName = Edit(QStringLiteral("m_editName"));
    CPtzRequest::LimitNameEdit(m_editName);
    presetGrid->addWidget(m_lbPointNum, 0, 0);
    presetGrid->addWidget(m_spinPoint, 0, 1);
    presetGrid->addWidget(m_lbPointName, 1, 0);
    presetGrid->addWidget(m_editName, 1, 1);
    QHBoxLayout *presetButtons = Row(QStringLiteral("horizontalLayout_2"));
    m_btnAddPoint = Button(QStringLiteral("m_btnAddPoint"), QStringLiteral("PTZ.Add"));
    m_btnDelPoint = Button(QStringLiteral("m_btnDelPoint"), QStringLiteral("PTZ.Del"));
    presetButtons->addWidget(m_btnAddPoint);
    presetButtons->addWidget(m_btnDelPoint);
    auto *presetColumn = static_cast<QVBoxLayout *>(m_widgetPreset->layout());
    presetColumn->addLayout(presetGrid);
    presetColumn->addLayout(presetButtons);
    column->addWidget(m_widgetPreset);

    // Tours.
    m_lbTour = Title(QStringLiteral("m_lbTour"), QStringLiteral("PTZ.Cruising"));
    m_lbTour->setMinimumWidth(100);
    m_lbTour->setMaximumWidth(150);
    column->addWidget(SectionHead(QStringLiteral("widget"), QStringLiteral("horizontalLayout_3"), m_lbTour,
                                  QStringLiteral("line")));
    m_widgetTrace = Section(QStringLiteral("m_widgetTrace"), QStringLiteral("verticalLayout"));
    QGridLayout *tourGrid = Grid(QStringLiteral("gridLayout_2"));
    m_lbTraceNm = Label(QStringLiteral("m_lbTraceNm"), QStringLiteral("PTZ.Tour NO."));
    m_lbTraceNm->setMaximumWidth(100);
    // The tour number goes out as it stands in the requests and in the GetCruisePoints lookup, so
    // tours count from 1, while the point indexes of added points count from 0.
    m_spinTrace = Spin(QStringLiteral("m_spinTrace"), 1, 8);
    m_spinTrace->setFixedWidth(100);
    m_lbPointNum2 = Label(QStringLiteral("m_lbPointNum2"), QStringLiteral("PTZ.Preset"));
    m_lbPointNum2->setMaximumWidth(100);
    m_spinPoint2 = Spin(QStringLiteral("m_spinPoint2"), 1, 256);
    m_lbTime = Label(QStringLiteral("m_lbTime"), QStringLiteral("PTZ.StayTime"));
    m_editName_2 = Edit(QStringLiteral("m_editName_2"));
    m_editName_2->setText(QStringLiteral("1"));
    m_lbSpeed = Label(QStringLiteral("m_lbSpeed"), QStringLiteral("PTZ.Speed"));
    m_editSpeed = Edit(QStringLiteral("m_editSpeed"));
    m_editSpeed->setText(QStringLiteral("1"));
    tourGrid->addWidget(m_lbTraceNm, 0, 0);
    tourGrid->addWidget(m_spinTrace, 0, 1);
    tourGrid->addWidget(m_lbPointNum2, 2, 0);
    tourGrid->addWidget(m_spinPoint2, 2, 1);
    tourGrid->addWidget(m_lbTime, 3, 0);
    tourGrid->addWidget(m_editName_2, 3, 1);
    tourGrid->addWidget(m_lbSpeed, 4, 0);
    tourGrid->addWidget(m_editSpeed, 4, 1);
    m_tableTrace = new QTableWidget;
    m_tableTrace->setObjectName(QStringLiteral("m_tableTrace"));
    m_tableTrace->setMaximumSize(650, 220);
    // The last column is given 0 where the others get 100. It holds the point index, which
    // slot_OnListSelected and RemoveTourRow read back from the cells.
    CPtzRequest::SetUpTable(m_tableTrace,
                            {QStringLiteral("PTZ.Point No."), QStringLiteral("PTZ.StayTime"),
                             QStringLiteral("PTZ.Speed"), QStringLiteral("PTZ.Point_No")},
                            {100, 100, 100, 0});
    QHBoxLayout *tourButtons = Row(QStringLiteral("horizontalLayout"));
    m_btnClear = Button(QStringLiteral("m_btnClear"), QStringLiteral("PTZ.Clear"));
    m_btnAddPoint_2 = Button(QStringLiteral("m_btnAddPoint_2"), QStringLiteral("PTZ.Add"));
    m_btnDelPoint_2 = Button(QStringLiteral("m_btnDelPoint_2"), QStringLiteral("PTZ.Del"));
    tourButtons->addWidget(m_btnClear);
    tourButtons->addWidget(m_btnAddPoint_2);
    tourButtons->addWidget(m_btnDelPoint_2);
    auto *tourColumn = static_cast<QVBoxLayout *>(m_widgetTrace->layout());
    tourColumn->addLayout(tourGrid);
    tourColumn->addWidget(m_tableTrace);
    tourColumn->addLayout(tourButtons);
    column->addWidget(m_widgetTrace);
}

// Points the dialog at another channel. The target is set before anything else because Key() is
// used for the lookups that follow. Stored tours are shown at once; if the data manager has none
// for this channel, the list is requested with 255 and the table is filled again when the answer
// arrives.
int CPtzFuncSetWidgetEx::SetChannel(int pane, int deviceId, int channel)
{
    m_request.SetTarget(pane, deviceId, channel);
    const bool toursStored = CDataManager::GetInstance()->HasPtzCruises(m_request.Key());
    m_factory = CPtzRequest::DeviceFactory(deviceId);
    const bool tours = KeepsTours(m_factory);
    // The casts give the list a single element type; a braced list of different pointer classes
    // would not compile in a range-for.
    for (QWidget *w : {static_cast<QWidget *>(m_lbSpeed), static_cast<QWidget *>(m_editSpeed),
                       static_cast<QWidget *>(m_tableTrace), static_cast<QWidget *>(m_lbTime),
                       static_cast<QWidget *>(m_editName_2)})
        w->setVisible(tours);
    if (tours) {
        FillTourTable(m_spinTrace->value());
        if (!toursStored)
            m_request.Post(m_request.Build(255));
    }
    return 0;
}

void CPtzFuncSetWidgetEx::slot_OnBtnAddpoint()
{
    // The speed and dwell time a device keeps for a preset stored from this dialog.
    m_request.PostIfLive(m_request.Preset(253, m_spinPoint->value(), m_editName->text(), 5, 5));
}

void CPtzFuncSetWidgetEx::slot_OnBtnDelpoint()
{
    m_request.PostIfLive(m_request.Preset(254, m_spinPoint->value(), m_editName->text()));
}

// An empty dwell or speed field counts as 1, the value both fields start with. Text that is not a
// whole number gives 0, as toInt does: "" becomes 1, "12" becomes 12.
int CPtzFuncSetWidgetEx::DecimalOrDefault(const QString &text)
{
    return text.isEmpty() ? 1 : text.toInt();
}

// The row count serves as the index of the new point: with rows 0, 1 and 2 in the table the
// request carries 3. The row itself is added in OnPtzResult from the values in this request, so a
// request without an answer leaves the table as it was.
void CPtzFuncSetWidgetEx::slot_OnBtnAddTracepoint()
{
    m_request.PostIfLive(m_request.TourPoint(256, m_spinTrace->value(), m_spinPoint2->value(),
                                             DecimalOrDefault(m_editName_2->text()),
                                             DecimalOrDefault(m_editSpeed->text()), m_tableTrace->rowCount()));
}

void CPtzFuncSetWidgetEx::slot_OnBtnDelTracepoint()
{
    // These devices keep a tour's points in order and take only the last one off.
    if (m_factory == 6 && m_selectedPoint != m_tableTrace->rowCount() - 1) {
        TipsDlg tip;
        tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Error,You can only delete the last point!")),
                    CInitLanguage::Translate(QStringLiteral("Prompt")), true, 0);
        return;
    }
    // Dwell and speed are sent as 0; preset number and point index are what RemoveTourRow later
    // matches the row by.
    m_request.PostIfLive(
        m_request.TourPoint(257, m_spinTrace->value(), m_spinPoint2->value(), 0, 0, m_selectedPoint));
}

// Only the tour number matters to the call; the preset, dwell, speed and index arguments are all
// 0.
void CPtzFuncSetWidgetEx::slot_OnBtnClearTrace()
{
    m_request.PostIfLive(m_request.TourPoint(258, m_spinTrace->value(), 0, 0, 0, 0));
}

// Copies the clicked row into the edit fields, so it can serve as the starting point for a new
// one, and remembers its point index for the delete slot. item() returns null for a cell that was
// never filled, hence the checks.
void CPtzFuncSetWidgetEx::slot_OnListSelected(int row, int column)
{
    Q_UNUSED(column)
    int number = 0;
    if (CPtzRequest::CellNumber(m_tableTrace, row, COL_PRESET, &number))
        m_spinPoint2->setValue(number);
    if (const QTableWidgetItem *dwell = m_tableTrace->item(row, COL_DWELL))
        m_editName_2->setText(dwell->text());
    if (const QTableWidgetItem *speed = m_tableTrace->item(row, COL_SPEED))
        m_editSpeed->setText(speed->text());
    if (CPtzRequest::CellNumber(m_tableTrace, row, COL_POINT, &number))
        m_selectedPoint = number;
}

void CPtzFuncSetWidgetEx::slot_OnTraceValueChanged(int value)
{
    FillTourTable(value);
}

// Rebuilds the table from the data manager, not from an answer. Setting the row count to 0 drops
// the rows but keeps the column headings.
void CPtzFuncSetWidgetEx::FillTourTable(int tour)
{
    m_tableTrace->setRowCount(0);
    std::vector<PTZ_PRESET_INFO> points;
    CDataManager::GetInstance()->GetCruisePoints(m_request.Key(), tour, &points);
    for (const PTZ_PRESET_INFO &point : points)
        AddTourRow(point);
}

void CPtzFuncSetWidgetEx::AddTourRow(const PTZ_PRESET_INFO &point)
{
    const int row = m_tableTrace->rowCount();
    m_tableTrace->insertRow(row);
    CPtzRequest::SetCell(m_tableTrace, row, COL_PRESET, QString::number(point.byPresetNo));
    CPtzRequest::SetCell(m_tableTrace, row, COL_DWELL, QString::number(CPtzRequest::Dwell(point)));
    CPtzRequest::SetCell(m_tableTrace, row, COL_SPEED, QString::number(CPtzRequest::Speed(point)));
    CPtzRequest::SetCell(m_tableTrace, row, COL_POINT, QString::number(point.byHead[1]));
    // After a tour with points 0, 1 and 2 is filled in, this holds 2, which equals the row count
    // less one, so the last-point check in slot_OnBtnDelTracepoint passes without a click.
    m_selectedPoint = point.byHead[1];
}

// A pointIndex of -1 means the point is not known by its place, and removal goes by preset number
// alone. Otherwise both numbers must match, because a tour may visit the same preset more than
// once.
void CPtzFuncSetWidgetEx::RemoveTourRow(int presetNo, int pointIndex)
{
    if (pointIndex == -1) {
        CPtzRequest::RemoveRows(m_tableTrace, COL_PRESET, presetNo);
        return;
    }
    for (int row = 0; row < m_tableTrace->rowCount(); ++row) {
        // Both start at -1 for each row, so a number read from the row before cannot carry over
        // into this comparison.
        int number = -1, index = -1;
        CPtzRequest::CellNumber(m_tableTrace, row, COL_PRESET, &number);
        CPtzRequest::CellNumber(m_tableTrace, row, COL_POINT, &index);
        if (number == presetNo && index == pointIndex) {
            m_tableTrace->removeRow(row);
            // Taking off point 3 of 0 to 3 leaves three rows and selects 2, again the last one, so
            // points can be deleted one after another from the end. Returning here also avoids
            // going on with row numbers that removeRow has shifted.
            m_selectedPoint = pointIndex - 1;
            return;
        }
    }
}

// Applies an answer to the table. Apart from the ownership check, the values come from the
// request, which still holds what was asked for: tour in param[1], preset in param[2], dwell in
// param[7], speed in param[8] and point index in param[9].
int CPtzFuncSetWidgetEx::OnPtzResult(const MdlMessage &request, const MdlMessage &response)
{
    if (!m_request.IsOwnAnswer(request, response))
        return 0;
    const int code = request.code;
    // The table shows one tour at a time. If a point was added to tour 3 and the box now stands at
    // 2, the answer must not put a row into tour 2.
    if ((code == 256 || code == 257) && request.param[1] != m_spinTrace->value())
        return 0;
    if (code == 255) {
        // This reads the data manager, so the answered list has to be stored there before this
        // method is called.
        FillTourTable(m_spinTrace->value());
    } else if (code == 256) {
        PTZ_PRESET_INFO point;
        // Clears the fields that are not set below, so AddTourRow does not work on a partly
        // uninitialised record.
        std::memset(&point, 0, sizeof point);
        point.byHead[1] = uint8_t(request.param[9]);
        point.byPresetNo = uint8_t(request.param[2]);
        CPtzRequest::SetSpeedAndDwell(&point, request.param[8], request.param[7]);
        AddTourRow(point);
    } else if (code == 257) {
        RemoveTourRow(request.param[2], request.param[9]);
    }
    return 0;
}
