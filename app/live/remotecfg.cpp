/*
 * Creates the margin-free vertical layout that Layout() hands out.
 */
#include "remotecfg.h"

#include <QVBoxLayout>

CRemoteCfg::CRemoteCfg(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}
