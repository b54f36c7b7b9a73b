/*
 * Joins a slider and two step buttons and passes on what the user does as one signal. Drags,
 * groove clicks and button steps each reach valueChanged by their own path; the slider's own
 * valueChanged is left unconnected, which is what keeps setValue and setRange silent.
 */
#include "myslider.h"

#include "appcontext.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>

namespace {

QToolButton *NewStepButton(QWidget *parent, const QString &name, const QString &section)
{
    QToolButton *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setMinimumSize(16, 16);
    button->setMaximumSize(16, 16);
    button->setText(QString());
    // Both stay 0 unless the style sheet call fills them in; only two positive sizes replace the
    // 16 x 16 set above.
    int w = 0, h = 0;
    button->setStyleSheet(CAppContext::GetInstance()->ButtonStyleSheet(section, &w, &h, false, false,
                                                                        QStringLiteral("PicSetting.Conf")));
    if (w > 0 && h > 0)
        button->setFixedSize(w, h);
    return button;
}

} // namespace

CMySlider::CMySlider(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CMySlider"));
    resize(400, 21);
    setWindowTitle(QCoreApplication::translate("CMySlider", "Form"));
    m_ui->horizontalLayout = new QHBoxLayout(this);
    m_ui->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_ui->horizontalLayout->setSpacing(2);
    m_ui->horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_ui->horizontalLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_ui->m_btnSub = NewStepButton(this, QStringLiteral("m_btnSub"), QStringLiteral("MYSLIDER_operation_DEL"));
    m_ui->horizontalLayout->addWidget(m_ui->m_btnSub);
    m_ui->m_hSlider = new QSlider(Qt::Horizontal, this);
    m_ui->m_hSlider->setObjectName(QStringLiteral("m_hSlider"));
    m_ui->m_hSlider->setFocusPolicy(Qt::NoFocus);
    // During a drag the slider's value stays at the old one until release, so value() lags behind
    // the positions reported by valueChanged.
    m_ui->m_hSlider->setTracking(false);
    m_ui->m_hSlider->setStyleSheet(QString());
    m_ui->horizontalLayout->addWidget(m_ui->m_hSlider);
    m_ui->m_btnPlus = NewStepButton(this, QStringLiteral("m_btnPlus"), QStringLiteral("MYSLIDER_operation_ADD"));
    m_ui->horizontalLayout->addWidget(m_ui->m_btnPlus);

    // Connected by hand. The slot names also fit the object names, so a call of
    // QMetaObject::connectSlotsByName would connect them again and each click would step twice.
    connect(m_ui->m_btnSub, &QToolButton::clicked, this, &CMySlider::on_m_btnSub_clicked);
    connect(m_ui->m_btnPlus, &QToolButton::clicked, this, &CMySlider::on_m_btnPlus_clicked);
    // sliderMoved comes only from dragging the handle, never from a value set in code.
    connect(m_ui->m_hSlider, &QSlider::sliderMoved, this, &CMySlider::valueChanged);
    connect(m_ui->m_hSlider, &QSlider::actionTriggered, this, &CMySlider::slot_actionTriggered);
}

CMySlider::~CMySlider()
{
    // Frees only the struct of pointers; the widgets and the layout are children of this widget
    // and go with it.
    delete m_ui;
}

int CMySlider::value() const
{
    return m_ui->m_hSlider->value();
}

void CMySlider::setRange(int minimum, int maximum)
{
    m_ui->m_hSlider->setRange(minimum, maximum);
}

void CMySlider::setValue(int value)
{
    m_ui->m_hSlider->setValue(value);
}

void CMySlider::setButtonsVisible(bool visible)
{
    m_ui->m_btnSub->setVisible(visible);
    m_ui->m_btnPlus->setVisible(visible);
}

// The slider sends this before it takes over the new position as its value, so value() would still
// give the old one here.
void CMySlider::slot_actionTriggered(int action)
{
    // A click in the groove; the position already holds the step.
    if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
        emit valueChanged(m_ui->m_hSlider->sliderPosition());
}

void CMySlider::step(int delta)
{
    // The slider bounds the sum to its range, and the value is read back for the signal: with a
    // range of 0 to 100 and a value of 100, a plus step reports 100 again.
    m_ui->m_hSlider->setValue(m_ui->m_hSlider->value() + delta);
    emit valueChanged(m_ui->m_hSlider->value());
}

void CMySlider::on_m_btnPlus_clicked()
{
    step(1);
}

void CMySlider::on_m_btnSub_clicked()
{
    step(-1);
}
