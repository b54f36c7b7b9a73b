#include "tipsdlg.h"

#include "debugout.h"
#include "initlanguage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TipsDlg::TipsDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TipsDlg"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setMinimumSize(320, 160);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("m_lbTitle"));
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("m_lbText"));
    m_text->setWordWrap(true);
    m_ok = new QPushButton(CInitLanguage::Translate(QStringLiteral("Tip.OK")), this);
    m_ok->setObjectName(QStringLiteral("m_OKBtn"));
    m_cancel = new QPushButton(CInitLanguage::Translate(QStringLiteral("Tip.Cancel")), this);
    m_cancel->setObjectName(QStringLiteral("m_CancelBtn"));
    connect(m_ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(0); });

    QHBoxLayout *body = new QHBoxLayout;
    body->addWidget(m_icon);
    body->addWidget(m_text, 1);
    QHBoxLayout *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

TipsDlg::~TipsDlg() = default;

bool TipsDlg::AutoClose()
{
    return qEnvironmentVariableIsSet("ORV3_TIPS_AUTOCLOSE");
}

int TipsDlg::ShowTip(const QString &text, const QString &title, bool hideCancel, int iconKind)
{
    m_text->setText(text);
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    m_cancel->setVisible(!hideCancel);
    if (iconKind >= 0 && iconKind <= 2) {
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        m_icon->setPixmap(icon.pixmap(32, 32));
    }
    if (AutoClose()) {
        OutputDebugText(QStringLiteral("TipsDlg: %1").arg(text));
        return 1;
    }
    return exec();
}
