/*
 * Feeds a rolling strip from a ring of notices. Both arrival slots go through AddNotice, which
 * copies the record out of the alarm pool and adds it to the ring, alarms with an empty text. Each
 * time the rolling widget signals for its next item, the ring is asked with the current time and
 * the label shows the answer.
 */
#include "alarmnoticebar.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/rollingsubtitles.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

CAlarmNoticeBar::CAlarmNoticeBar(QWidget *parent)
    : QWidget(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(this))
    , m_rolling(new CRollingSubtitles(this))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    QHBoxLayout *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_iconLabel->setPixmap(QPixmap(CAppContext::GetInstance()->IconFile(QStringLiteral("alarmNotify"))));
    m_textLabel->setText(CInitLanguage::Translate(QStringLiteral("Sys.NoticeInfo:")));
    m_rolling->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_rolling);

    // Presses reach these children first, so the filter is what reports them; the icon has no
    // filter, so a press on it emits nothing.
    m_textLabel->installEventFilter(this);
    m_rolling->installEventFilter(this);
    connect(m_rolling, &CRollingSubtitles::sig_nextItem, this, &CAlarmNoticeBar::slot_nextItem);
}

CAlarmNoticeBar::~CAlarmNoticeBar() = default;

void CAlarmNoticeBar::StartSubtitles()
{
    m_rolling->startRolling();
}

void CAlarmNoticeBar::SetClock(std::function<qint64()> clock)
{
    // An empty function is ignored, because calling one in slot_nextItem would throw.
    if (clock)
        m_clock = std::move(clock);
}

bool CAlarmNoticeBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        emit sig_mousePress();
    return QWidget::eventFilter(watched, event);
}

void CAlarmNoticeBar::AddNotice(long id, const QString &text)
{
    AlarmPoolRecord record;
    if (!CAppContext::GetInstance()->CopyAlarmRecord(int(id), &record))
        return;
    m_ring.Add(record, text);
}

void CAlarmNoticeBar::slot_InsertOneAlarmToTalbe(long id)
{
    AddNotice(id, QString());
}

void CAlarmNoticeBar::slot_InsertOneOperatetoTalbe(long id, QString text)
{
    AddNotice(id, text);
}

void CAlarmNoticeBar::slot_nextItem()
{
    const NoticeItem *item = m_ring.Next(m_clock());
    QLabel *label = m_rolling->label();
    // With no notice to show, the label is emptied so that the previous text does not keep
    // rolling.
    label->setText(item ? QString::fromUtf8(item->text) : QString());
    label->adjustSize();
}
