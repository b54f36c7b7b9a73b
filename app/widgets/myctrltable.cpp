/*
 * Shows rows below a header splitter and keeps their column widths in step with it. A drag of the
 * header reaches the moveSplitter slots, which narrow the end columns and send the sizes to the
 * rows through splitterMoved; showing the table sends them as well. Rows get rising ids, and a
 * row's released signal leads back to remove. The header labels must be set before rows are added,
 * because addItem takes the number of cells from them.
 */
#include "myctrltable.h"

#include "appcontext.h"
#include "mytableitem.h"
#include "splitter.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

CMyCtrlTable::CMyCtrlTable(QWidget *parent)
    : QFrame(parent)
    , m_owner(parent)
{
    CAppContext *context = CAppContext::GetInstance();
    setObjectName(QStringLiteral("table"));
    if (context->GetOemType() != 0)
        setStyleSheet(QStringLiteral("QFrame#table{border:1px solid #B0B0B0; border-radius:4px;%1}")
                          .arg(context->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    else
        setStyleSheet(QStringLiteral("QFrame#table{border:1px solid #B0B0B0; border-radius:4px;}"));
    setMinimumHeight(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    m_headerSplitter = new CSplitter(this);
    m_headerSplitter->setMinimumHeight(20);
    m_headerSplitter->setMaximumHeight(20);
    m_headerSplitter->setHandleWidth(1);
    m_headerSplitter->setStyleSheet(context->SkinValue(QStringLiteral("/MultiView/ListHead_Split")));
    connect(m_headerSplitter, QOverload<int, int>::of(&QSplitter::splitterMoved), this,
            QOverload<int, int>::of(&CMyCtrlTable::moveSplitter));
    connect(m_headerSplitter, QOverload<QList<int> &>::of(&CSplitter::splitterMoved), this,
            QOverload<QList<int> &>::of(&CMyCtrlTable::moveSplitter));

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(1, 1, 1, 1);
    m_mainLayout->setSpacing(1);
    m_mainLayout->addWidget(m_headerSplitter);

    m_rowsArea = new QScrollArea(this);
    m_rowsArea->setWidgetResizable(true);
    m_rowsWidget = new QWidget(m_rowsArea);
    m_rowsWidget->setObjectName(QStringLiteral("center"));
    if (context->GetOemType() == 0)
        m_rowsWidget->setStyleSheet(QStringLiteral("QWidget#center{border:0px;background:rgba(255,255,255,0);}"));
    m_rowsLayout = new QVBoxLayout(m_rowsWidget);
    // These side margins match the 3 px that NarrowEnds takes from each end column; change them
    // together.
    m_rowsLayout->setContentsMargins(3, 3, 3, 3);
    m_rowsLayout->setSpacing(3);
    m_rowsLayout->setAlignment(Qt::AlignTop);
    m_rowsArea->setWidget(m_rowsWidget);
    m_mainLayout->addWidget(m_rowsArea);
}

void CMyCtrlTable::setHeaderLabels(const QStringList &texts)
{
    // Labels are appended, so a second call adds columns.
    for (const QString &text : texts) {
        auto *label = new QLabel(m_headerSplitter);
        label->setStyleSheet(QStringLiteral("QLabel{padding:3px;}"));
        m_headerSplitter->addWidget(label);
        m_headerLabels.append(label);
        label->setText(text);
    }
}

void CMyCtrlTable::NarrowEnds(QList<int> &sizes)
{
    if (sizes.size() < 2)
        return;
    // Widths 100, 80, 120 become 97, 80, 117.
    sizes.first() -= 3;
    sizes.last() -= 3;
}

int CMyCtrlTable::addItem(CMyTableItem *row)
{
    if (!row)
        return -1;
    // Ids are not positions: a removed id is not handed out again until clear() restarts the
    // count.
    const int id = m_nextId++;
    row->setId(id);
    row->createCells(m_headerLabels.size());
    QList<int> sizes = m_headerSplitter->sizes();
    NarrowEnds(sizes);
    // Given directly, because the row would otherwise wait for the next splitterMoved to get its
    // widths.
    row->setSizes(sizes);
    m_rows.insert(id, row);
    m_rowsLayout->addWidget(row);
    connect(this, &CMyCtrlTable::splitterMoved, row, &CMyTableItem::setSizes);
    connect(row, &CMyTableItem::released, this, &CMyCtrlTable::remove);
    return id;
}

void CMyCtrlTable::setItemVisible(int id, bool visible)
{
    if (CMyTableItem *row = item(id))
        row->setVisible(visible);
}

void CMyCtrlTable::setEditMode(bool on)
{
    // qAsConst keeps the loop from detaching the map when copies from items() share its data.
    for (CMyTableItem *row : qAsConst(m_rows))
        row->setEditMode(on);
}

void CMyCtrlTable::takeOut(CMyTableItem *row)
{
    // The request may come from inside the row's own event handling, so the
    // row leaves at once and is destroyed once control is back in the loop.
    row->hide();
    m_rowsLayout->removeWidget(row);
    // A hidden row waiting for deletion must get no more sizes, nor ask for its removal again.
    disconnect(this, nullptr, row, nullptr);
    disconnect(row, nullptr, this, nullptr);
    row->deleteLater();
}

void CMyCtrlTable::clear()
{
    // takeOut leaves m_rows alone, so the map can be walked here and emptied afterwards.
    for (CMyTableItem *row : qAsConst(m_rows))
        takeOut(row);
    m_rows.clear();
    m_nextId = 0;
}

bool CMyCtrlTable::remove(int id, bool &removed)
{
    if (id < 0 || id > m_nextId) {
        removed = false;
        return false;
    }
    // An id whose row has already gone finds nothing here and still counts as removed.
    if (CMyTableItem *row = m_rows.take(id))
        takeOut(row);
    removed = true;
    return true;
}

QStringList CMyCtrlTable::mimeTypes() const
{
    // The format Qt's item views use for dragged items.
    return QStringList(QStringLiteral("application/x-qabstractitemmodeldatalist"));
}

void CMyCtrlTable::emitRowSizes()
{
    QList<int> sizes = m_headerSplitter->sizes();
    if (sizes.size() < 2)
        return;
    NarrowEnds(sizes);
    emit splitterMoved(sizes);
}

void CMyCtrlTable::moveSplitter(int, int)
{
    emitRowSizes();
}

void CMyCtrlTable::moveSplitter(QList<int> &sizes)
{
    if (sizes.size() < 2)
        return;
    // Changes the sender's own list, as it comes by reference.
    NarrowEnds(sizes);
    emit splitterMoved(sizes);
}

void CMyCtrlTable::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Rows added before the first show may have taken their widths from a header not laid out yet.
    emitRowSizes();
}
