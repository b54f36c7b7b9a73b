/*
 * Shows one download as a row of labels, two small buttons and a thin progress bar, and reports
 * button presses by signal. BuildForm makes the child widgets in the constructor, so the setters
 * use them without null tests. Status reaches the row by two paths: SetProgress and SetStatusText
 * write one shared label, while setData with RoleStatus decides whether the stop button can be
 * used. The row starts and stops nothing itself; it emits its signals, and the owner answers by
 * changing text and status.
 */
#include "downloadlistitem.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kToolStyle[] = "QToolButton{border:0px;}"
                          "QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}"
                          "QToolButton:pressed{border:1px inset #cccccc;border-radius:3px;}";

QLabel *SmallLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Changes the size on a copy of the label's own font, so the family and weight stay as
    // inherited.
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    return label;
}

QIcon SkinIcon(const QString &key)
{
    return QIcon(CAppContext::GetInstance()->IconFile(key, QStringLiteral("MainWnd")));
}

} // namespace

// The row is no page button: it shows no page, so the base gets none.
CDownloadListItem::CDownloadListItem(QWidget *parent) : CMyListItem(nullptr)
{
    setParent(parent);
    BuildForm();
    // Needs the button BuildForm has just made. Deleting is caught as a mouse press in
    // eventFilter, while stopping arrives as a click in a slot.
    m_btnDelete->installEventFilter(this);
    // The slot and the button's object name fit Qt's on_name_signal pattern, so an added
    // connectSlotsByName would connect them a second time and handle each click twice.
    connect(m_btnStop, &QToolButton::clicked, this, &CDownloadListItem::on_m_btnStop_clicked);
}

CDownloadListItem::~CDownloadListItem() = default;

void CDownloadListItem::BuildForm()
{
    setObjectName(QStringLiteral("CDownloadListItem"));
    setFixedHeight(70);
    setStyleSheet(CAppContext::GetInstance()->SkinValue(QStringLiteral("/MultiView/download_item")));

    auto *m_vItemLayout = new QVBoxLayout(this);
    m_vItemLayout->setObjectName(QStringLiteral("m_vItemLayout"));
    m_vItemLayout->setSpacing(0);
    m_vItemLayout->setContentsMargins(6, 0, 6, 0);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    m_lbIcon = new QLabel(this);
    m_lbIcon->setObjectName(QStringLiteral("m_lbIcon"));
    m_lbIcon->setFixedSize(20, 20);
    m_lbIcon->setPixmap(QPixmap(CAppContext::GetInstance()->IconFile(QStringLiteral("camera_gray"))));
    m_lbCamera = new QLabel(this);
    m_lbCamera->setObjectName(QStringLiteral("m_lbCamera"));
    m_lbCamera->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    m_btnStop = new QToolButton(this);
    m_btnStop->setObjectName(QStringLiteral("m_btnStop"));
    m_btnStop->setFixedSize(20, 20);
    // Checkable, so that clicked() carries the new state: true to stop the download, false to
    // resume it.
    m_btnStop->setCheckable(true);
    m_btnStop->setStyleSheet(QLatin1String(kToolStyle));
    // Comes after the button is created, since it sets the icon on m_btnStop as well as the key
    // that StopIconKey returns.
    SetStopIcon(QStringLiteral("stop"));
    m_btnDelete = new QToolButton(this);
    m_btnDelete->setObjectName(QStringLiteral("m_btnDelete"));
    m_btnDelete->setFixedSize(20, 20);
    m_btnDelete->setStyleSheet(QLatin1String(kToolStyle));
    m_btnDelete->setIcon(SkinIcon(QStringLiteral("close_gray")));
    horizontalLayout->addWidget(m_lbIcon);
    horizontalLayout->addWidget(m_lbCamera);
    horizontalLayout->addWidget(m_btnStop);
    horizontalLayout->addWidget(m_btnDelete);

    auto *horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    m_lbSartTime = SmallLabel(QStringLiteral("m_lbSartTime"), this);
    m_lbTo = SmallLabel(QStringLiteral("m_lbTo"), this);
    m_lbTo->setMaximumWidth(15);
    m_lbTo->setText(QStringLiteral(" -  "));
    m_lbEndTime = SmallLabel(QStringLiteral("m_lbEndTime"), this);
    horizontalLayout_2->addWidget(m_lbSartTime);
    horizontalLayout_2->addWidget(m_lbTo);
    horizontalLayout_2->addWidget(m_lbEndTime);
    horizontalLayout_2->addStretch(1);

    auto *horizontalLayout_3 = new QHBoxLayout;
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    m_lbComplete = SmallLabel(QStringLiteral("m_lbComplete"), this);
    m_lbComplete->setText(CInitLanguage::Translate(QStringLiteral("Playback.Has Completed:")));
    m_lbPercentage = SmallLabel(QStringLiteral("m_lbPercentage"), this);
    m_lbPercentage->setText(QStringLiteral("0%"));
    horizontalLayout_3->addWidget(m_lbComplete);
    horizontalLayout_3->addWidget(m_lbPercentage);
    horizontalLayout_3->addStretch(1);

    m_ProgressBar = new QProgressBar(this);
    m_ProgressBar->setObjectName(QStringLiteral("m_ProgressBar"));
    m_ProgressBar->setMaximumHeight(4);
    m_ProgressBar->setTextVisible(false);
    m_ProgressBar->setStyleSheet(QStringLiteral("QProgressBar{border:0px;}"
                                                "QProgressBar::chunk{background-color:rgb(0,190,0);width:5px;}"));
    // The scale is that of SetProgress, so its values go in unconverted and one step is 0.1%.
    m_ProgressBar->setRange(0, 1000);
    m_ProgressBar->setValue(0);

    m_vItemLayout->addLayout(horizontalLayout);
    m_vItemLayout->addLayout(horizontalLayout_2);
    m_vItemLayout->addLayout(horizontalLayout_3);
    m_vItemLayout->addWidget(m_ProgressBar);
}

void CDownloadListItem::SetStopIcon(const QString &key)
{
    m_stopIconKey = key;
    m_btnStop->setIcon(SkinIcon(key));
}

void CDownloadListItem::SetCameraText(const QString &text)
{
    m_lbCamera->setText(text);
}

void CDownloadListItem::SetStartText(const QString &text)
{
    m_lbSartTime->setText(text);
}

void CDownloadListItem::SetEndText(const QString &text)
{
    m_lbEndTime->setText(text);
}

void CDownloadListItem::SetProgress(int permille)
{
    // The finished report (10000) reads as the whole file, never as "1000%".
    const int value = qBound(0, permille, 1000);
    // Dividing by 10.0 keeps the tenth, and 'g' drops a trailing zero: 123 gives "12.3%", 450
    // gives "45%", and 10000, cut to 1000, gives "100%".
    m_lbPercentage->setText(QStringLiteral("%1%").arg(QString::number(value / 10.0, 'g', 6)));
    m_ProgressBar->setValue(value);
}

void CDownloadListItem::SetStatusText(const QString &text)
{
    // Uses the same label as SetProgress, so the later call wins. With any text but "100%" the bar
    // stays where it was, and a stopped row still shows how far it got.
    m_lbPercentage->setText(text);
    if (text == QLatin1String("100%"))
        m_ProgressBar->setValue(m_ProgressBar->maximum());
}

QString CDownloadListItem::StatusText() const
{
    // Returns what the label shows at the moment, which is a percentage such as "12.3%" while
    // progress reports come in.
    return m_lbPercentage->text();
}

int CDownloadListItem::ProgressValue() const
{
    return m_ProgressBar->value();
}

void CDownloadListItem::setData(int role, const QVariant &value)
{
    bool isInt = false;
    const int status = value.toInt(&isInt);
    // Loading and stopped enable the button; waiting, done and failed (0, 3, 4) disable it, and a
    // disabled button sends no clicks. A value that does not convert to an integer leaves it
    // unchanged.
    if (role == RoleStatus && isInt)
        m_btnStop->setEnabled(status == 1 || status == 2);
    // Passed on for every role, because storing is the base's work; without this call the list
    // could not read the task key back.
    CMyListItem::setData(role, value);
}

bool CDownloadListItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_btnDelete && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Nothing of the row is used after this emit, because the list takes the row out in its
        // slot. Returning true keeps the press from reaching the button.
        emit remove(this);
        return true;
    }
    return CMyListItem::eventFilter(watched, event);
}

// on is the state after the click. True shows "block" and asks for a stop; false shows "stop"
// again and asks for a resume. pause and start go out as a pair with opposite values, pause first.
void CDownloadListItem::on_m_btnStop_clicked(bool on)
{
    SetStopIcon(on ? QStringLiteral("block") : QStringLiteral("stop"));
    emit pause(on, this);
    emit start(!on, this);
}

// The plain tool-button handling: no close marker, no list-entry press reporting.
void CDownloadListItem::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
}

void CDownloadListItem::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event);
}

void CDownloadListItem::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
}

void CDownloadListItem::paintEvent(QPaintEvent *event)
{
    // Paints only the plain button; the labels, buttons and bar are child widgets that paint
    // themselves.
    QToolButton::paintEvent(event);
}

void CDownloadListItem::resizeEvent(QResizeEvent *event)
{
    // The children need no placing here, as the Qt layout follows the row's size by itself.
    QToolButton::resizeEvent(event);
}
