/*
 * A table row with two faces, of which one shows at a time: a strip of cells, and a detail area
 * with a caption above either three info lines or a widget given by the owner. The event filter on
 * the cells, the caption and the close button drives it: a press on a cell opens the details, a
 * press on the caption goes back to the cells, and a release on the close button is offered to the
 * owner. Cells exist only after createCells, so texts and sizes are set after it.
 */
#include "mytableitem.h"

#include "initlanguage.h"
#include "myheaderlabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>
#include <QVBoxLayout>

CMyTableItem::CMyTableItem(QWidget *parent)
    : QFrame(parent)
{
    build();
    createInfo();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

CMyTableItem::CMyTableItem(QWidget *content, QWidget *parent)
    : QFrame(parent)
    , m_content(content)
{
    // Must come first: it creates the detail layout the content is put into, below the caption.
    build();
    if (m_content)
        m_detailLayout->addWidget(m_content);
}

void CMyTableItem::build()
{
    setObjectName(QStringLiteral("item"));
    setStyleSheet(QStringLiteral("QFrame#item{border:1px solid #B0B0B0; border-radius:4px;}"));
    m_rowLayout = new QVBoxLayout(this);
    // Leaves the one-pixel border of the style sheet uncovered.
    m_rowLayout->setContentsMargins(1, 1, 1, 1);
    m_rowLayout->setSpacing(0);
    m_rowLayout->setSizeConstraint(QLayout::SetMaximumSize);

    m_cellSplitter = new QSplitter(this);
    m_cellSplitter->setMinimumHeight(20);
    m_cellSplitter->setMaximumHeight(20);
    m_cellSplitter->setHandleWidth(1);
    m_cellSplitter->setStyleSheet(QStringLiteral(
        "QSplitter::handle{background-color:rgb(176, 176, 176);}"
        "QFrame#header{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"));
    m_rowLayout->addWidget(m_cellSplitter);

    // Outside the layouts: placed by resizeEvent at the top right.
    m_closeButton = new QToolButton(this);
    m_closeButton->setText(QStringLiteral("X"));
    m_closeButton->setFixedSize(15, 15);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton{border:0px;}"));
    // The button has no clicked connection; its release is caught in eventFilter.
    m_closeButton->installEventFilter(this);

    m_detailArea = new QWidget(this);
    // A new row starts with its cells showing, the state setEditMode(false) brings back.
    m_detailArea->hide();
    m_detailArea->setObjectName(QStringLiteral("center"));
    m_detailArea->setStyleSheet(QStringLiteral(
        "QWidget#center{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"));

    m_caption = new QLabel(QStringLiteral("header"), m_detailArea);
    m_caption->setMinimumHeight(20);
    m_caption->installEventFilter(this);

    m_detailLayout = new QVBoxLayout(m_detailArea);
    m_detailLayout->setContentsMargins(6, 0, 6, 0);
    m_detailLayout->setAlignment(Qt::AlignTop);
    m_detailLayout->addWidget(m_caption);
    m_rowLayout->addWidget(m_detailArea);
}

void CMyTableItem::createInfo()
{
    static const char *const keys[3] = {"Monitor.Device Model:", "Monitor.IP:", "Monitor.Port:"};
    auto *grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    for (int i = 0; i < 3; ++i) {
        const QString text = CInitLanguage::Translate(QLatin1String(keys[i]));
        m_infoCaptions[i] = new QLabel(text, m_detailArea);
        // Until setInfoTexts is called, each value shows the same text as its caption.
        m_infoValues[i] = new QLabel(text, m_detailArea);
        m_infoValues[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        grid->addWidget(m_infoCaptions[i], i, 0);
        grid->addWidget(m_infoValues[i], i, 1);
    }
    m_detailLayout->addLayout(grid);
}

// Throws away the old cells with their texts. The column sizes kept by setSizes are not applied to
// the new ones, so the caller sets texts and sizes again.
void CMyTableItem::createCells(int count)
{
    qDeleteAll(m_cells);
    m_cells.clear();
    for (int i = 0; i < count; ++i) {
        auto *cell = new CMyHeaderLabel(QString(), m_cellSplitter);
        // The name does two jobs: the style sheets select the cell by it, and eventFilter
        // recognises a press on a cell by it.
        cell->setObjectName(QStringLiteral("header"));
        cell->setStyleSheet(QStringLiteral("QFrame#header{padding:3px;}"));
        cell->installEventFilter(this);
        m_cellSplitter->addWidget(cell);
        m_cells.append(cell);
    }
    // The row follows the header; its own columns cannot be dragged.
    for (int i = 1; i < m_cellSplitter->count(); ++i)
        m_cellSplitter->handle(i)->setEnabled(false);
}

void CMyTableItem::setTexts(const QStringList &texts)
{
    // Surplus texts are dropped and surplus cells keep what they had: three texts for two cells
    // fill both and lose the third.
    const int n = qMin(texts.size(), m_cells.size());
    for (int i = 0; i < n; ++i)
        m_cells.at(i)->setText(texts.at(i));
    // The caption takes the second text when there is one, otherwise the only one: "1", "Door"
    // gives "Door", and "1" alone gives "1". An empty list leaves it as it was. The number of
    // cells plays no part.
    if (texts.size() == 1)
        m_caption->setText(texts.at(0));
    else if (texts.size() > 1)
        m_caption->setText(texts.at(1));
}

void CMyTableItem::setInfoTexts(const QStringList &texts)
{
    for (int i = 0; i < 3 && i < texts.size(); ++i) {
        // A row built around a content widget has no info labels, so the texts are ignored there.
        if (m_infoValues[i])
            m_infoValues[i]->setText(texts.at(i));
    }
}

// The cells come first, then the info values where the row has them: four cells and three values
// give seven entries, while a row with a content widget gives the four cells alone.
QStringList CMyTableItem::texts() const
{
    QStringList out;
    for (const CMyHeaderLabel *cell : m_cells)
        out.append(cell->text());
    for (const QLabel *value : m_infoValues) {
        if (value)
            out.append(value->text());
    }
    return out;
}

QString CMyTableItem::caption() const
{
    return m_caption->text();
}

void CMyTableItem::setEditMode(bool on)
{
    m_cellSplitter->setVisible(!on);
    m_detailArea->setVisible(on);
}

void CMyTableItem::setCloseButtonVisible(bool visible)
{
    m_closeButton->setVisible(visible);
}

void CMyTableItem::setSizes(QList<int> &sizes)
{
    m_columnSizes = sizes;
    m_cellSplitter->setSizes(sizes);
}

void CMyTableItem::deleteSelf()
{
}

bool CMyTableItem::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The second press of a double click arrives as its own event type; counting it too lets quick
    // clicks switch the row each time.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (press && watched == m_caption) {
        setEditMode(false);
    } else if (press && watched->objectName() == QLatin1String("header")) {
        setEditMode(true);
    } else if (type == QEvent::MouseButtonRelease && watched == m_closeButton) {
        // Stays false unless a slot sets it while the signal is being sent, so the answer has to
        // come from a direct connection.
        bool taken = false;
        emit released(m_id, taken);
        // The row may now be waiting for deferred deletion: touch nothing.
        if (taken)
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void CMyTableItem::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The button is 15 wide, which leaves 5 pixels free on its right: in a row 300 wide it covers
    // x 280 to 294.
    m_closeButton->move(width() - 20, 5);
}

void CMyTableItem::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_content) {
        // Shown explicitly, as a widget hidden by its owner would stay hidden when the row
        // appears.
        m_content->show();
        // Last in the detail area, and never in it twice.
        m_detailLayout->removeWidget(m_content);
        // Also takes the content back into this row if it was given another parent in the
        // meantime.
        m_detailLayout->addWidget(m_content);
    }
}
