#include "myfiltertreeview.h"

#include "appcontext.h"
#include "myfilterproxymodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

namespace {

// The rows under sourceParent (of the filter's source model) that the view
// shows open, open or not their parents: the view keeps a row's state while
// its parent is closed.
void CollectOpen(const QTreeView *view, const QSortFilterProxyModel *filter, const QModelIndex &sourceParent,
                 QList<QPersistentModelIndex> *open)
{
    const QAbstractItemModel *source = filter->sourceModel();
    const int rows = source->rowCount(sourceParent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = source->index(row, 0, sourceParent);
        if (!source->hasChildren(index))
            continue;
        if (view->isExpanded(filter->mapFromSource(index)))
            open->append(index);
        CollectOpen(view, filter, index, open);
    }
}

} // namespace

CMyFilterTreeView::CMyFilterTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_searchEdit(new QLineEdit(this))
    , m_searchButton(new QToolButton(this))
    , m_filterModel(new CMyFilterProxyModel(this))
{
    // The header shows the search bar instead of column titles.
    auto *bar = new QHBoxLayout(header());
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_searchEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->addWidget(m_searchEdit);
    bar->addWidget(m_searchButton);

    QTreeView::setModel(m_filterModel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_searchButton->setStyleSheet(
        QStringLiteral("QToolButton{border:1px solid #CCCCCC; border-left:0px;background-image:url(%1);"
                       "background-repeat:no-repeat;background-position:center;} "
                       "QToolButton:pressed{border-style:inset;}")
            .arg(CAppContext::GetInstance()->IconFile(QStringLiteral("search"), QStringLiteral("MainWnd"))));
    // Dark text on the light field: the skin's light text colour would vanish on it.
    m_searchEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{color:rgb(40,44,50);border:1px solid #CCCCCC;border-right:0px;border-top-right-radius:0px;"
        "border-bottom-right-radius:0px;background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(254, 254, 254, 255), stop:0.339795 rgba(237, 237, 237, 255), "
        "stop:1 rgba(255, 255, 255, 255));}"));
    connect(m_searchEdit, &QLineEdit::textChanged, this, &CMyFilterTreeView::searchActived);
    // Enter and the magnifier show the matches again, after the user has closed or scrolled them away.
    auto showAgain = [this] {
        if (m_searching)
            showMatches(false);
    };
    connect(m_searchEdit, &QLineEdit::returnPressed, this, showAgain);
    connect(m_searchButton, &QToolButton::clicked, this, showAgain);
}

void CMyFilterTreeView::setModel(QAbstractItemModel *model)
{
    // What was remembered belongs to the old model: the new one is shown as the search shows it.
    m_openBefore.clear();
    m_scrollBefore = 0;
    m_filterModel->setSourceModel(model);
    if (m_searching)
        showMatches(true);
}

void CMyFilterTreeView::patternChanged(const QString &text)
{
    // A typed dot is a dot; every other character keeps its meaning.
    QString pattern = text;
    pattern.replace(QLatin1Char('.'), QStringLiteral("\\."));
    m_filterModel->setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
}

void CMyFilterTreeView::searchActived(const QString &text)
{
    const bool searching = !text.isEmpty();
    if (searching && !m_searching)
        rememberTree();
    patternChanged(text);
    const bool ended = m_searching && !searching;
    m_searching = searching;
    if (searching)
        showMatches(true);
    else if (ended)
        restoreTree();
}

void CMyFilterTreeView::showMatches(bool afresh)
{
    if (afresh)
        collapseAll(); // lays out the top-level rows alone
    // The rows opened below are laid out once, together, not one by one (each of which would cost a pass over
    // the rows shown).
    scheduleDelayedItemsLayout();
    const int rows = m_filterModel->rowCount();
    for (int row = 0; row < rows; ++row)
        expand(m_filterModel->index(row, 0));
    QModelIndex first;
    openToMatches(QModelIndex(), &first);
    executeDelayedItemsLayout();
    if (first.isValid())
        scrollTo(first);
}

bool CMyFilterTreeView::openToMatches(const QModelIndex &parent, QModelIndex *first)
{
    // Below a group only matches remain: the walk visits the groups and the matches, nothing else.
    bool holds = false;
    const int rows = m_filterModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_filterModel->index(row, 0, parent);
        if (CMyFilterProxyModel::IsSearched(index)) {
            if (!first->isValid())
                *first = index;
            holds = true;
        } else if (m_filterModel->hasChildren(index) && openToMatches(index, first)) {
            expand(index);
            holds = true;
        }
    }
    return holds;
}

void CMyFilterTreeView::rememberTree()
{
    m_openBefore.clear();
    m_scrollBefore = verticalScrollBar()->value();
    if (m_filterModel->sourceModel())
        CollectOpen(this, m_filterModel, QModelIndex(), &m_openBefore);
}

void CMyFilterTreeView::restoreTree()
{
    collapseAll();
    scheduleDelayedItemsLayout();
    const QAbstractItemModel *source = m_filterModel->sourceModel();
    for (const QPersistentModelIndex &open : qAsConst(m_openBefore))
        if (open.isValid() && open.model() == source)
            expand(m_filterModel->mapFromSource(open));
    m_openBefore.clear();
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(m_scrollBefore);
}

void CMyFilterTreeView::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::RightButton) {
        QTreeView::mousePressEvent(event);
        const QModelIndex current = currentIndex();
        if (current.isValid())
            emit rightClicked(current);
    } else if (event->buttons() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            emit leftClicked(index, event);
    }
    QTreeView::mousePressEvent(event);
}

void CMyFilterTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_treeDoubleClick)
        QTreeView::mouseDoubleClickEvent(event);
    else
        emit doubleClicked(currentIndex());
}
