/*
 * Shows a notice driven by one 100 ms timer: slot_TimerOut counts the ticks, moves the window up
 * during the first ones and closes it after the last, unless the mouse is over it. The move relies
 * on the window size that resizeEvent stores and on the screen area read in the constructor.
 * Selecting in the text opens its folder, if there is one, and closes the notice early.
 */
#include "tipmessagewidget.h"

#include "debugout.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const int kTickMs = 100;
const int kRiseTicks = 20; // 2 s to slide in
const int kLifeTicks = 60; // 6 s before it closes

CTipMessageWidget::FolderOpener &Opener()
{
    static CTipMessageWidget::FolderOpener opener;
    return opener;
}

bool OpenFolder(const QUrl &url)
{
    // An empty std::function tests false, so the desktop service is used until an opener is set,
    // and again after a null one.
    const CTipMessageWidget::FolderOpener &opener = Opener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

CTipMessageWidget::CTipMessageWidget(QWidget *parent)
    : CTitleDialog(parent)
{
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("CPtzFunctionSetWidgetback"));
    panel->resize(300, 160);
    panel->setMinimumSize(300, 160);
    panel->setStyleSheet(QString());
    panel->setWindowTitle(QStringLiteral("CTipMessageWidget"));
    m_textEdit = new QTextEdit(panel);
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setGeometry(0, 30, 300, 80);
    m_textEdit->setMinimumSize(300, 80);
    m_textEdit->setMaximumSize(300, 80);
    m_textEdit->setStyleSheet(QStringLiteral("border:0px;\nbackground:rgba(221, 218, 217, 0)"));

    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    m_textEdit->setAlignment(Qt::AlignJustify);
    m_bodyLayout->addWidget(panel);

    connect(&m_timer, &QTimer::timeout, this, &CTipMessageWidget::slot_TimerOut);
    connect(m_textEdit, &QTextEdit::selectionChanged, this, &CTipMessageWidget::slot_OpenUrl);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_screenArea = screen->availableGeometry();
    // Ticks count from construction, not from showing.
    if (!m_timer.isActive())
        m_timer.start(kTickMs);
}

CTipMessageWidget::~CTipMessageWidget() = default;

void CTipMessageWidget::SetFolderOpener(FolderOpener opener)
{
    Opener() = std::move(opener);
}

void CTipMessageWidget::setText(const QString &text)
{
    // Underline and colour are set first, because plain text put in afterwards takes the current
    // character format.
    m_textEdit->setFontUnderline(true);
    m_textEdit->setTextColor(Qt::blue);
    m_textEdit->setText(text);
}

void CTipMessageWidget::slot_TimerOut()
{
    if (m_tick <= kRiseTicks) {
        // A height of 200 gives a step of 10: tick 1 puts the top edge 10 pixels above the screen
        // area's bottom, tick 20 puts it 200 above.
        const int step = m_ownGeometry.height() / kRiseTicks;
        move(m_screenArea.right() - m_ownGeometry.width(), m_screenArea.bottom() - step * m_tick);
    }
    ++m_tick;
    // The count goes on under the mouse, so once the 6 seconds are over the notice closes at the
    // first tick after the mouse leaves.
    if (m_tick > kLifeTicks && !m_hovered) {
        hide();
        m_timer.stop();
        accept(); // deletes the notice once control is back in the event loop
        emit sig_TipMessageClose();
    }
}

void CTipMessageWidget::slot_Closewindow()
{
    hide();
    done(0);
    emit sig_TipMessageClose();
}

void CTipMessageWidget::slot_OpenUrl()
{
    // Notices also carry plain messages, and what was selected is only text:
    // only an existing folder named by a full path is handed to the system,
    // never a file, which the desktop could open or run.
    const QString text = m_textEdit->toPlainText();
    // The part after the last slash is dropped: "/data/rec/a.mp4" gives "/data/rec". A text
    // without a slash is tested whole.
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QFileInfo folder(slash >= 0 ? text.left(slash) : text);
    if (folder.isAbsolute() && folder.isDir())
        OpenFolder(QUrl::fromLocalFile(folder.filePath()));
    m_timer.stop();
    done(0);
}

void CTipMessageWidget::enterEvent(QEvent *event)
{
    m_hovered = true;
    OutputDebugText(UiLog(), QStringLiteral("Mouse in"));
    QWidget::enterEvent(event);
}

void CTipMessageWidget::leaveEvent(QEvent *event)
{
    OutputDebugText(UiLog(), QStringLiteral("--Mouse out"));
    m_hovered = false;
    QWidget::leaveEvent(event);
}

void CTipMessageWidget::resizeEvent(QResizeEvent *)
{
    m_ownGeometry = geometry();
}
