#include "cameraitem.h"

#include "core/appcontext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

CCameraItem::CCameraItem(QListWidgetItem *item, QListWidget *list)
    : QWidget(nullptr)
    , m_list(list)
    , m_item(item)
{
    setObjectName(QStringLiteral("CCameraItem"));
    resize(158, 28);
    CAppContext *context = CAppContext::GetInstance();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("label"));
    m_icon->setPixmap(QPixmap(context->IconFile(QStringLiteral("camera_gray"))));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(true);
    m_name->setFont(font);
    // The skin's list-entry colour: a fixed dark grey cannot be read on a dark list.
    const QColor text = context->m_subSideItemColor;
    m_name->setStyleSheet(
        QStringLiteral("color:rgb(%1,%2,%3);").arg(text.red()).arg(text.green()).arg(text.blue()));
    m_closeBtn = new QPushButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setMaximumSize(16, 16);
    m_closeBtn->setIcon(QIcon(context->IconFile(QStringLiteral("close_gray"))));
    // No padding or least height of the skin's buttons: they would make the 16 px button taller than its row.
    m_closeBtn->setStyleSheet(QStringLiteral("QPushButton{border:0px;padding:0px;min-height:0px;min-width:0px;}\n\n"
                                             "QPushButton:pressed{border:1px inset rgb(176,176,176);}"));
    row->addWidget(m_icon);
    row->addWidget(m_name, 1);
    row->addWidget(m_closeBtn);
    QMetaObject::connectSlotsByName(this);
}

void CCameraItem::setText(const QString &text)
{
    m_name->setText(text);
    setToolTip(text);
}

QString CCameraItem::text() const
{
    return m_name->text();
}

void CCameraItem::on_closeBtn_clicked()
{
    QListWidgetItem *item = m_item;
    QListWidget *list = m_list;
    emit removeItem(item);
    emit removeItem(this);
    if (!list || !item)
        return;
    // The list deletes this row later (deleteLater), after this slot returns.
    list->removeItemWidget(item);
    delete item;
}
