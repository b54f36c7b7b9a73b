/*
 * Reports the section sizes after each resize or show, passing a reference to a local list that
 * lives only until the handler returns.
 */
#include "splitter.h"

#include "appcontext.h"

CSplitter::CSplitter(QWidget *parent)
    : QSplitter(parent)
{
    setStyleSheet(CAppContext::GetInstance()->SkinValue(QStringLiteral("/MultiView/ListHead_Split")));
}

void CSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    QList<int> current = sizes();
    emit splitterMoved(current);
}

void CSplitter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QList<int> current = sizes();
    emit splitterMoved(current);
}
