#include "myfiltertreeview.h"

#include "appcontext.h"
#include "myfilterproxymodel.h"
#include "treeiteminfo.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

namespace {

// How long a turn of the event loop may take with looking for matches and opening their groups.
constexpr qint64 kOpenSliceNs = 10 * 1000 * 1000;

// What a row of the source model is known by among its siblings: its text and its node record.
QString RowKey(const QModelIndex &index)
{
    QString key = index.data().toString();
    if (const TreeItemInfo *node = TreeItemInfoOf(index))
        key += QStringLiteral("\n%1 %2 %3").arg(node->kind).arg(node->id).arg(node->channel);
    return key;
}

QElapsedTimer Turn()
{
    QElapsedTimer turn;
    turn.start();
    return turn;
}

QStringList PathOf(QModelIndex index)
{
    QStringList path;
    for (; index.isValid(); index = index.parent())
        path.prepend(RowKey(index));
    return path;
}

// The row at path in model, or an invalid index; the rows of each parent looked at are kept in byKey.
QModelIndex FindPath(const QAbstractItemModel *model, const QStringList &path,
                     QHash<QModelIndex, QHash<QString, int>> *byKey)
{
    QModelIndex parent;
    for (const QString &key : path) {
        auto rows = byKey->find(parent);
        if (rows == byKey->end()) {
            rows = byKey->insert(parent, {});
            for (int row = model->rowCount(parent) - 1; row >= 0; --row)
                rows->insert(RowKey(model->index(row, 0, parent)), row); // the first of a name wins
        }
        const auto row = rows->constFind(key);
        if (row == rows->constEnd())
            return QModelIndex();
        parent = model->index(*row, 0, parent);
    }
    return parent;
}

} // namespace

CMyFilterTreeView::CMyFilterTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_searchEdit(new QLineEdit(this))
    , m_searchButton(new QToolButton(this))
    , m_filterModel(new CMyFilterProxyModel(this))
    , m_openTimer(new QTimer(this))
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
            showMatches(true, Turn());
    };
    connect(m_searchEdit, &QLineEdit::returnPressed, this, showAgain);
    connect(m_searchButton, &QToolButton::clicked, this, showAgain);

    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, [this] { openSome(Turn()); });
    trackUserTree(true);
    connect(m_filterModel, &QAbstractItemModel::rowsInserted, this, &CMyFilterTreeView::rowsShown);
    connect(m_filterModel, &QAbstractItemModel::rowsRemoved, this, &CMyFilterTreeView::rowsHidden);
    connect(m_filterModel, &QAbstractItemModel::modelReset, this, &CMyFilterTreeView::modelRebuilt);
    connect(m_filterModel, &QAbstractItemModel::layoutChanged, this, &CMyFilterTreeView::modelRebuilt);
    connect(m_filterModel, &QAbstractItemModel::rowsMoved, this, &CMyFilterTreeView::modelRebuilt);
}

void CMyFilterTreeView::setModel(QAbstractItemModel *model)
{
    // What was remembered belongs to the old model: the new one is shown as the search shows it (its reset).
    m_userOpen.clear();
    m_userOpenChecked = 0;
    m_scrollBefore = 0;
    m_filterModel->setSourceModel(model);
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
    if (searching && !m_searching) {
        trackUserTree(false);
        forgetRemovedRows();
        m_scrollBefore = verticalScrollBar()->value();
    }
    const bool ended = m_searching && !searching;
    const QElapsedTimer turn = Turn();
    stopOpening();
    // Everything closed first: the filter's changes then reach no open group, and only what is opened below is
    // laid out again.
    if (m_searching || searching)
        collapseAll();
    m_changingFilter = true;
    patternChanged(text);
    m_changingFilter = false;
    if (searching)
        showMatches(true, turn);
    else if (ended)
        restoreTree();
    m_searching = searching;
    if (ended)
        trackUserTree(true);
}

void CMyFilterTreeView::showMatches(bool scroll, const QElapsedTimer &turn)
{
    stopOpening();
    m_toOpen.push_back({QPersistentModelIndex(), 0, -1, true, true});
    m_scrollToFirst = scroll;
    openSome(turn);
}

void CMyFilterTreeView::openSome(const QElapsedTimer &turn)
{
    // A group opened on a laid-out tree lays out its own rows alone.
    executeDelayedItemsLayout();
    // Below a group only matches remain: the walk visits the groups and the matches, nothing else.
    while (!m_toOpen.empty()) {
        if (!m_scrollToFirst && turn.nsecsElapsed() > kOpenSliceNs) {
            m_openTimer->start(0);
            return;
        }
        Frame &frame = m_toOpen.back();
        const QModelIndex parent = frame.parent;
        const bool top = frame.top;
        if ((!top && !parent.isValid()) || frame.row >= m_filterModel->rowCount(parent) ||
            (frame.end >= 0 && frame.row >= frame.end)) {
            m_toOpen.pop_back();
            continue;
        }
        const QModelIndex index = m_filterModel->index(frame.row++, 0, parent);
        if (top)
            expand(index); // every top-level row is open while a text is set
        if (CMyFilterProxyModel::IsSearched(index)) {
            if (!frame.opened) {
                frame.opened = true;
                openAbove(index);
            }
            if (m_scrollToFirst) {
                m_scrollToFirst = false;
                scrollTo(index);
            }
        } else if (m_filterModel->hasChildren(index)) {
            m_toOpen.push_back({index, 0, -1, false, false});
        }
    }
    m_scrollToFirst = false;
}

void CMyFilterTreeView::openAbove(const QModelIndex &index)
{
    // From the top down: each group opened lays out its rows in place.
    QVarLengthArray<QModelIndex, 8> closed;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        if (!isExpanded(up))
            closed.append(up);
    for (int i = closed.size() - 1; i >= 0; --i)
        expand(closed[i]);
}

void CMyFilterTreeView::stopOpening()
{
    m_openTimer->stop();
    m_toOpen.clear();
    m_scrollToFirst = false;
}

void CMyFilterTreeView::trackUserTree(bool on)
{
    // Off while a text is set: the rows the search opens and closes are not the user's, and a view emits nothing
    // for the rows collapseAll() closes when no one listens (a large site keeps thousands of rows open).
    if (on) {
        m_openedConnection = connect(this, &QTreeView::expanded, this, &CMyFilterTreeView::userOpened);
        m_closedConnection = connect(this, &QTreeView::collapsed, this, &CMyFilterTreeView::userClosed);
    } else {
        disconnect(m_openedConnection);
        disconnect(m_closedConnection);
    }
}

void CMyFilterTreeView::userOpened(const QModelIndex &index)
{
    const QModelIndex source = m_filterModel->mapToSource(index);
    m_userOpen.push_back({source, PathOf(source)});
    // Rows removed meanwhile are forgotten now and then, so the list grows only with what is open.
    if (m_userOpen.size() > 2 * m_userOpenChecked + 64)
        forgetRemovedRows();
}

void CMyFilterTreeView::userClosed(const QModelIndex &index)
{
    const QModelIndex source = m_filterModel->mapToSource(index);
    for (auto open = m_userOpen.rbegin(); open != m_userOpen.rend(); ++open)
        if (open->source == source) {
            m_userOpen.erase(std::next(open).base());
            return;
        }
}

void CMyFilterTreeView::forgetRemovedRows()
{
    // Gone while no text was set: the view has forgotten them as well.
    m_userOpen.erase(std::remove_if(m_userOpen.begin(), m_userOpen.end(),
                                    [](const OpenRow &open) { return !open.source.isValid(); }),
                     m_userOpen.end());
    m_userOpenChecked = m_userOpen.size();
}

void CMyFilterTreeView::restoreTree()
{
    // Everything is closed: the user's rows are opened and laid out together. A row the model lost during the
    // search (it was built again) is found again by its way from the top.
    scheduleDelayedItemsLayout();
    const QAbstractItemModel *source = m_filterModel->sourceModel();
    QHash<QModelIndex, QHash<QString, int>> byKey;
    for (OpenRow &open : m_userOpen) {
        if (!open.source.isValid() && source)
            open.source = FindPath(source, open.path, &byKey);
        if (open.source.isValid())
            expand(m_filterModel->mapFromSource(open.source));
    }
    forgetRemovedRows();
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(m_scrollBefore);
}

void CMyFilterTreeView::rowsShown(const QModelIndex &parent, int first, int last)
{
    if (!m_searching || m_changingFilter)
        return;
    shiftFrames(parent, first, last - first + 1);
    // A device's own rows (channels, alarm outputs) change nothing of what is open.
    if (parent.isValid() && CMyFilterProxyModel::IsSearched(parent))
        return;
    // The new rows are looked through like the rest; the top of the tree made anew brings its first match into
    // view.
    m_toOpen.push_back({parent, first, last + 1, !parent.isValid(), !parent.isValid()});
    if (!parent.isValid())
        m_scrollToFirst = true;
    m_openTimer->start(0);
}

void CMyFilterTreeView::rowsHidden(const QModelIndex &parent, int first, int last)
{
    if (m_searching && !m_changingFilter)
        shiftFrames(parent, first, first - last - 1);
}

void CMyFilterTreeView::shiftFrames(const QModelIndex &parent, int first, int count)
{
    // Rows put in or taken out before the place a look-through has reached move that place with them: no row is
    // skipped or looked at twice.
    for (Frame &frame : m_toOpen)
        if (frame.parent == parent) {
            if (frame.row > first)
                frame.row = std::max(first, frame.row + count);
            if (frame.end > first)
                frame.end = std::max(first, frame.end + count);
        }
}

void CMyFilterTreeView::modelRebuilt()
{
    // The view has closed every row (a reset) or moved them: the matches are looked for afresh.
    if (m_searching && !m_changingFilter)
        showMatches(true, Turn());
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
