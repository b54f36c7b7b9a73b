/*
 * Shows the files a record search found as table rows and turns clicks on them into play requests
 * or download tasks. Rows enter through slot_InsertRecords, which copies them and lets FillRows
 * build the table; RowAt later leads from a table row back to its record. The play and download
 * slots share one convention: a row of 0 or more means that row, -1 means the checked ones, and
 * TakenRows resolves both. m_source says whether device or local results are on show. ShowSource
 * refills local rows from a kept copy but asks for device rows again by signal.
 */
#include "searchresultframe.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "hub/hubdevice.h"
#include "opratingcell.h"
#include "playback/downloadtask.h"
#include "playbacktips.h"
#include "searchtree.h"
#include "widgets/picturebutton.h"
#include "widgets/splitter.h"
#include "debugout.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

QLabel *NamedLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QString ClockText(qint32 seconds)
{
    // Going through quint32 reads the seconds as unsigned, so a stored -1 counts as 4294967295
    // rather than a moment before the epoch. The text is the clock time in the machine's own zone,
    // without the day.
    return QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds)), Qt::LocalTime).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

CSearchResultFrame::CSearchResultFrame(QWidget *parent) : CTitleDialog(parent)
{
    // The rows arrive queued from the result loop; the play requests may travel queued too.
    qRegisterMetaType<VG_Record_Result_Info>("VG_Record_Result_Info");
    qRegisterMetaType<Series_Play_Info_t>("Series_Play_Info_t");
    // The connects below need the splitter, table and buttons, which are null until BuildForm has
    // made them.
    BuildForm();
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
    // Both ends are overloaded, so the argument types pick the pair. The list form sets column
    // widths alone; the (int, int) form also refits the width of m_bottom.
    connect(m_splitter, QOverload<QList<int> &>::of(&CSplitter::splitterMoved), this,
            QOverload<QList<int> &>::of(&CSearchResultFrame::resizeHeader));
    connect(m_splitter, QOverload<int, int>::of(&QSplitter::splitterMoved), this,
            QOverload<int, int>::of(&CSearchResultFrame::resizeHeader));
    connect(m_btnPlayAll, &QAbstractButton::clicked, this, &CSearchResultFrame::slot_PlayAll);
    connect(m_btnDownLoad, &QAbstractButton::clicked, this, &CSearchResultFrame::slot_DownAll);
    connect(m_btnSelAll, &QAbstractButton::clicked, this, &CSearchResultFrame::slot_onSelectAll);
    connect(m_tableWidget, &QTableWidget::cellClicked, this, &CSearchResultFrame::slot_onTableCellClick);
}

CSearchResultFrame::~CSearchResultFrame() = default;

void CSearchResultFrame::BuildForm()
{
    CAppContext *ctx = CAppContext::GetInstance();
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("CSearchResultFrame"));
    m_form->resize(672, 546);
    m_form->setMinimumSize(672, 546);
    m_form->setStyleSheet(
        QStringLiteral("QWidget#CSearchResultFrame{%1}")
            .arg(ctx->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    m_bodyLayout->addWidget(m_form);
    auto *layout = new QVBoxLayout(m_form);

    m_lbSearch = NamedLabel("m_lbSearch", Tr("Playback.Query Condition"), m_form);
    QFont bold = m_lbSearch->font();
    bold.setPointSize(10);
    bold.setBold(true);
    m_lbSearch->setFont(bold);
    layout->addWidget(m_lbSearch);

    m_top = new QFrame(m_form);
    m_top->setObjectName(QStringLiteral("top"));
    m_top->setMinimumSize(654, 56);
    auto *grid = new QGridLayout(m_top);
    m_lbSearchSource = NamedLabel("m_lbSearchSource", Tr("Playback.Query Source:"), m_top);
    m_lbSource = NamedLabel("m_lbSource", Tr("Playback.Query Device"), m_top);
    m_lbSearchChn = NamedLabel("m_lbSearchChn", Tr("Playback.Query Channel:"), m_top);
    m_lbChannel = NamedLabel("m_lbChannel", QString(), m_top);
    m_lbSearchTime = NamedLabel("m_lbSearchTime", Tr("Playback.Query Time:"), m_top);
    m_lbTime = NamedLabel("m_lbTime", QString(), m_top);
    m_btnSelAll = new CPictureButton(m_top);
    m_btnSelAll->setObjectName(QStringLiteral("m_btnSelAll"));
    m_btnSelAll->setCheckable(true);
    m_btnSelAll->setText(Tr("Playback.Sel All"));
    m_btnPlayAll = new CPictureButton(m_top);
    m_btnPlayAll->setObjectName(QStringLiteral("m_btnPlayAll"));
    m_btnPlayAll->setText(Tr("Playback.Play Selected"));
    m_btnDownLoad = new CPictureButton(m_top);
    m_btnDownLoad->setObjectName(QStringLiteral("m_btnDownLoad"));
    m_btnDownLoad->setText(Tr("Playback.Down Selected"));
    for (CPictureButton *button : {m_btnSelAll, m_btnPlayAll, m_btnDownLoad}) {
        ctx->StyleButton(button, QStringLiteral("UIInside_Operate_Chk"));
        // The floor is applied after StyleButton, so it works on the size that styling left: a
        // minimum of 60x18 becomes 72x20, while 90x24 stays.
        button->setMinimumSize(qMax(72, button->minimumWidth()), qMax(20, button->minimumHeight()));
    }
    grid->addWidget(m_lbSearchSource, 0, 0);
    grid->addWidget(m_lbSource, 0, 1);
    grid->addWidget(m_lbSearchChn, 0, 2);
    grid->addWidget(m_lbChannel, 0, 3);
    grid->addWidget(m_lbSearchTime, 1, 0);
    grid->addWidget(m_lbTime, 1, 1, 1, 3);
    grid->addWidget(m_btnSelAll, 0, 4);
    grid->addWidget(m_btnPlayAll, 1, 4);
    grid->addWidget(m_btnDownLoad, 1, 5);
    layout->addWidget(m_top);

    auto *line = new QFrame(m_form);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    m_scrollArea = new QScrollArea(m_form);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea#scrollArea{border:1px solid rgb(176,176,176);"
                                               "border-radius:4px;"
                                               "border-top:0px;border-right-width:2px;border-bottom-width:2px;}"));
    m_bottom = new QWidget;
    m_bottom->setObjectName(QStringLiteral("bottom"));
    auto *bottomLayout = new QVBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    // This splitter of labels stands in for the table's own header, which is hidden below;
    // resizeHeader carries its section widths over to the columns.
    m_splitter = new CSplitter(m_bottom);
    m_splitter->setObjectName(QStringLiteral("m_splitter"));
    m_splitter->setOrientation(Qt::Horizontal);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(ctx->SkinValue(QStringLiteral("/MultiView/ListHead_Split")));
    m_headerNO = NamedLabel("m_headerNO", Tr("Playback.No"), m_splitter);
    m_headerNO->setMinimumWidth(65);
    m_headerFile = NamedLabel("m_headerFile", Tr("Playback.File"), m_splitter);
    m_headerPlay = NamedLabel("m_headerPlay", Tr("Playback.Play"), m_splitter);
    // At least 100 pixels, or what COpratingCell asks for in this font when that is more, because
    // column 2 takes this section's width and holds those cells.
    m_headerPlay->setMinimumWidth(qMax(100, COpratingCell::NeededWidth(font())));
    m_splitter->addWidget(m_headerNO);
    m_splitter->addWidget(m_headerFile);
    m_splitter->addWidget(m_headerPlay);
    m_splitter->setStretchFactor(1, 1);
    bottomLayout->addWidget(m_splitter);
    m_tableWidget = new QTableWidget(m_bottom);
    m_tableWidget->setObjectName(QStringLiteral("m_tableWidget"));
    m_tableWidget->setColumnCount(3);
    m_tableWidget->setColumnWidth(0, 50);
    m_tableWidget->horizontalHeader()->hide();
    m_tableWidget->verticalHeader()->hide();
    m_tableWidget->setAlternatingRowColors(true);
    m_tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bottomLayout->addWidget(m_tableWidget);
    m_scrollArea->setWidget(m_bottom);
    layout->addWidget(m_scrollArea, 1);
}

void CSearchResultFrame::Tip(const char *key)
{
    PlaybackTips::Show(this, QString::fromLatin1(key));
}

// ---- Header -------------------------------------------------------------------------------------------------------

void CSearchResultFrame::slot_onSearched(long deviceId, int channel, QString timeSpan, int source)
{
    // An unknown device leaves the header texts and the Select All button as they were; the
    // Download button below still follows source.
    DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    if (device) {
        const QString channelText = QStringLiteral("%1:%2").arg(SearchTree::DeviceText(*device.get())).arg(channel + 1);
        m_lbChannel->setText(channelText);
        m_lbTime->setText(timeSpan);
        // The texts are kept per source so that ShowSource can bring them back when the list
        // changes over. A source of -1 changes the labels and keeps nothing.
        if (source == SourceDevice) {
            m_devChannelText = channelText;
            m_devTimeText = timeSpan;
        } else if (source == SourceLocal) {
            m_localChannelText = channelText;
            m_localTimeText = timeSpan;
        }
        // setChecked does not emit clicked, so this resets the button without running
        // slot_onSelectAll over the rows.
        m_btnSelAll->setChecked(false);
    }
    if (source == SourceDevice)
        m_btnDownLoad->show();
    else if (source == SourceLocal)
        m_btnDownLoad->hide();
}

void CSearchResultFrame::slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int)
{
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
    // The -1 matches neither source, so this refreshes the channel and time labels while the saved
    // texts and the Download button's visibility stay.
    slot_onSearched(deviceId, channel, QStringLiteral("%1-%2").arg(start.toString(format), end.toString(format)), -1);
}

void CSearchResultFrame::ShowSourceLabel()
{
    m_lbSource->setText(Tr(m_source == SourceLocal ? "Playback.Query Local" : "Playback.Query Device"));
    m_btnDownLoad->setVisible(m_source != SourceLocal);
}

// ---- Rows ---------------------------------------------------------------------------------------------------------

const RecordRow *CSearchResultFrame::RowAt(int i) const
{
    // The index stored in the number item under RowRole leads to the record. item() gives null for
    // a row outside the table, so a negative or outdated i ends in null as well.
    const QTableWidgetItem *item = m_tableWidget->item(i, 0);
    return item ? m_shown.Row(item->data(RowRole).toInt()) : nullptr;
}

void CSearchResultFrame::slot_InsertRecords(VG_Record_Result_Info info)
{
    // An empty set is a channel without files: its rows are none, not the last channel's.
    if (info.TotalCount < 1 || !info.Rows) {
        ClearTable();
        return;
    }
    const int source = info.Row(0)->byZero ? SourceLocal : SourceDevice;
    VG_Record_Result_Info copy = info;
    // The plain copy above still shares the sender's rows; this gives the frame its own. If it
    // fails, the count drops to 0 with it, so that a count above 0 goes with rows present and
    // FillRows just clears the table.
    copy.Rows = CopyRecordRows(info.Rows.get(), info.TotalCount);
    if (!copy.Rows)
        copy.TotalCount = 0;
    if (source == SourceLocal)
        m_localResult = copy;
    if (source != m_source) {
        m_source = source;
        ShowSourceLabel();
    }
    FillRows(copy);
}

// Table and m_shown are emptied together: the number items hold indexes into m_shown, so replacing
// one alone would make RowAt answer from the wrong set.
void CSearchResultFrame::ClearTable()
{
    m_tableWidget->clearContents();
    m_tableWidget->setRowCount(0);
    m_shown = VG_Record_Result_Info();
}

void CSearchResultFrame::FillRows(const VG_Record_Result_Info &info)
{
    // This empties m_shown, so info must not be m_shown itself; m_localResult, a separate object,
    // can be passed.
    ClearTable();
    if (info.TotalCount < 1 || !info.Rows)
        return;
    m_shown = info;
    const bool withDownload = info.Row(0)->byZero == 0;
    m_tableWidget->setRowCount(info.TotalCount);
    for (int i = 0; i < info.TotalCount; ++i) {
        const RecordRow *row = info.Row(i);
        auto *number = new QTableWidgetItem(QStringLiteral("%1").arg(i + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        number->setCheckState(Qt::Unchecked);
        number->setData(RowRole, i);
        m_tableWidget->setItem(i, 0, number);
        // Reads like 08:00:00---08:30:00(1024): start, end and the file size as stored, with no
        // unit conversion.
        auto *span = new QTableWidgetItem(
            QStringLiteral("%1---%2(%3)").arg(ClockText(row->nStart), ClockText(row->nEnd)).arg(row->nFileSize));
        span->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_tableWidget->setItem(i, 1, span);
        auto *cell = new COpratingCell(i, m_tableWidget, withDownload);
        connect(cell, &COpratingCell::play, this, &CSearchResultFrame::slot_btnPlay);
        if (withDownload)
            connect(cell, &COpratingCell::download, this, &CSearchResultFrame::slot_btnDown);
        // The table takes ownership of the cell and deletes it when ClearTable removes the rows;
        // its connections go with it.
        m_tableWidget->setCellWidget(i, 2, cell);
    }
    QList<int> sizes = m_splitter->sizes();
    resizeHeader(sizes, false);
}

void CSearchResultFrame::ShowSource(int source)
{
    if (source == m_source)
        return;
    m_source = source;
    ShowSourceLabel();
    if (source == SourceDevice) {
        m_lbChannel->setText(m_devChannelText);
        m_lbTime->setText(m_devTimeText);
        // Cleared before the signal: a directly connected receiver may deliver rows during the
        // emit, and clearing afterwards would drop them. No separate copy of the device rows is
        // kept to refill from, hence the request.
        ClearTable();
        emit sig_ShowDevQueryResult();
    } else if (source == SourceLocal) {
        m_lbChannel->setText(m_localChannelText);
        m_lbTime->setText(m_localTimeText);
        FillRows(m_localResult);
    }
}

void CSearchResultFrame::slot_ClearResult()
{
    ClearTable();
}

// ---- Checking -----------------------------------------------------------------------------------------------------

void CSearchResultFrame::slot_onSelectAll(bool on)
{
    for (int i = 0; i < m_tableWidget->rowCount(); ++i)
        if (QTableWidgetItem *item = m_tableWidget->item(i, 0))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void CSearchResultFrame::slot_onMultiChecked(bool on)
{
    m_multi = on;
    if (!on)
        return;
    // Turning the mode on keeps the first checked row and unchecks the rest: with rows 1, 3 and 4
    // checked, 1 stays. Turning it off changes no box.
    bool first = true;
    for (int i = 0; i < m_tableWidget->rowCount(); ++i) {
        QTableWidgetItem *item = m_tableWidget->item(i, 0);
        if (!item || item->checkState() != Qt::Checked)
            continue;
        if (!first)
            item->setCheckState(Qt::Unchecked);
        first = false;
    }
}

void CSearchResultFrame::slot_onTableCellClick(int row, int column)
{
    if (row < 0 || column < 0 || !m_multi)
        return;
    // The box has already toggled when cellClicked arrives, so this sees the new state. The span
    // item is given no check state and column 2 holds a widget without an item, so clicks there
    // end here. Past this test the clicked row becomes the one checked row.
    const QTableWidgetItem *clicked = m_tableWidget->item(row, column);
    if (!clicked || clicked->checkState() != Qt::Checked)
        return;
    for (int i = 0; i < m_tableWidget->rowCount(); ++i)
        if (QTableWidgetItem *item = m_tableWidget->item(i, 0); item && i != row)
            item->setCheckState(Qt::Unchecked);
}

// ---- Play and download --------------------------------------------------------------------------------------------

QList<int> CSearchResultFrame::TakenRows(int row) const
{
    QList<int> rows;
    // A row given by number is taken whether or not its box is checked. Rows without a record are
    // left out in both branches, so callers may dereference RowAt for each result.
    if (row >= 0) {
        if (RowAt(row))
            rows << row;
        return rows;
    }
    for (int i = 0; i < m_tableWidget->rowCount(); ++i) {
        const QTableWidgetItem *item = m_tableWidget->item(i, 0);
        if (item && item->checkState() == Qt::Checked && RowAt(i))
            rows << i;
    }
    return rows;
}

int CSearchResultFrame::GetPictureFlag(int row) const
{
    // The first taken row decides for all of them. No row gives 0, which sends slot_btnPlay to
    // PlayRecords and its tip.
    const QList<int> rows = TakenRows(row);
    return rows.isEmpty() ? 0 : RowAt(rows.first())->byTypeAbove10;
}

void CSearchResultFrame::slot_btnPlay(int row)
{
    const int picture = GetPictureFlag(row);
    qCDebug(UiLog, "bPic: %d\n", picture);
    if (picture)
        ShowPicture(row);
    else
        PlayRecords(row);
}

void CSearchResultFrame::slot_PlayAll()
{
    slot_btnPlay(-1);
}

void CSearchResultFrame::PlayRecords(int row)
{
    Series_Play_Info_t info;
    const QList<int> rows = TakenRows(row);
    // Each pass overwrites the local flag, device and channel, so the series carries those of its
    // last row, while Files collects the rows in table order.
    for (int i : rows) {
        const RecordRow *r = RowAt(i);
        info.IsLocal = r->byZero;
        info.DevID = r->nTag;
        info.Channel = r->byChannel;
        info.Files.push_back(*r);
    }
    if (rows.isEmpty()) {
        Tip("Tip.Please select one record!");
        return;
    }
    emit sig_startfilePlayback(info);
    hide();
}

void CSearchResultFrame::ShowPicture(int row)
{
    const QList<int> rows = TakenRows(row);
    if (rows.isEmpty()) {
        Tip("Tip.Please select one record!");
        return;
    }
    // One picture per request: with several rows checked, the first is shown and the others are
    // left out.
    const RecordRow *r = RowAt(rows.first());
    Series_Play_Info_t info;
    info.SessionKey = int(CAppContext::GetInstance()->NewSequenceId());
    info.ViewOnly = true;
    info.IsPicture = true;
    info.IsLocal = r->byZero;
    info.DevID = r->nTag;
    info.Channel = r->byChannel;
    info.Files.push_back(*r);
    emit sig_startfilePlayback(info);
}

void CSearchResultFrame::slot_btnDown(int row)
{
    const QList<int> rows = TakenRows(row);
    for (int i : rows) {
        const RecordRow *r = RowAt(i);
        auto *task = new DownloadTask;
        task->ByFile = true;
        task->DevID = r->nTag;
        task->Channel = r->byChannel;
        task->Kind = DownloadTask::KindRecordFiles;
        task->Rows.push_back(*r);
        // The null test has to come first, because calling an empty std::function throws
        // std::bad_function_call.
        if (!m_downloadSink || !m_downloadSink(task))
            delete task;
    }
    Tip(rows.isEmpty() ? "Tip.Please select one record!" : "Tip.Insert to the download list!");
}

void CSearchResultFrame::slot_DownAll()
{
    slot_btnDown(-1);
}

// ---- Column widths ------------------------------------------------------------------------------------------------

void CSearchResultFrame::resizeHeader(QList<int> &sizes, bool fitWidth)
{
    if (sizes.size() < 3)
        return;
    m_tableWidget->setColumnWidth(0, sizes[0]);
    m_tableWidget->setColumnWidth(1, sizes[1] + 1);
    m_tableWidget->setColumnWidth(2, sizes[2]);
    // The larger width wins. With sections of 65 and 400 and a scroll area of 650, 557 loses to
    // 647 and the content fills the view; with 65 and 600 it becomes 757 and the area scrolls
    // sideways.
    if (fitWidth)
        m_bottom->setFixedWidth(qMax(sizes[0] + sizes[1] + 92, m_scrollArea->width() - 3));
}

void CSearchResultFrame::resizeHeader(int, int)
{
    // A named list is needed because the overload takes a non-const reference, which the temporary
    // from sizes() cannot bind to.
    QList<int> sizes = m_splitter->sizes();
    resizeHeader(sizes, true);
}

void CSearchResultFrame::resizeHeader(QList<int> &sizes)
{
    resizeHeader(sizes, false);
}
