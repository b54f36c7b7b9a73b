#include "myfiltertreeview.h"

#include "appcontext.h"
#include "myfilterproxymodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>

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
}

void CMyFilterTreeView::setModel(QAbstractItemModel *model)
{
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
    patternChanged(text);
    const int rows = m_filterModel->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_filterModel->index(row, 0);
        if (!isExpanded(index))
            expand(index);
    }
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
