#include "tipsdlg.h"

#include "appcontext.h"
#include "debugout.h"
#include "dialogform.h"
#include "initlanguage.h"
#include "storedfile.h"
#include "storednotices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A message box on the window's thread, from its event loop; the warning
// picture with icon kind 0, none with -1.
void ShowBox(const QString &text, int iconKind)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        OutputDebugText(text);
        return;
    }
    TipsDlg tip(nullptr);
    tip.ShowWholeText();
    tip.ShowTip(text, CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, iconKind);
}

void ShowTipBox(const QString &text)
{
    ShowBox(text, 0);
}

// Good news (a full disk has room again): no warning picture.
void ShowGoodNewsBox(const QString &text)
{
    ShowBox(text, -1);
}

// Whichever thread told it and whatever it holds, the box waits for the
// window's event loop (a close keeps it for the next start).
void ShowStoredFileText(const QString &text)
{
    StoredNotices::Post(text);
}

// Every stored file that did not load and was set aside is told in a
// message box.
void ShowStoredFileSetAside(const std::string &path, const std::string &aside)
{
    ShowStoredFileText(CInitLanguage::Translate(QStringLiteral("Tip.A stored file could not be read and was kept as:"))
                       + QLatin1Char('\n') + QString::fromStdString(path) + QLatin1Char('\n')
                       + QString::fromStdString(aside));
}

// A file read from another encoding and saved as UTF-8, its original kept;
// or a UTF-8 file some bytes of which read as no character.
void ShowStoredFileConverted(const std::string &path, const std::string &original, const std::string &encoding)
{
    const QString key = encoding == "UTF-8"
                            ? QStringLiteral("Tip.Part of a stored file is not text; its original is kept as:")
                            : QStringLiteral("Tip.A stored file was converted to UTF-8; its original is kept as:");
    ShowStoredFileText(CInitLanguage::Translate(key).replace(QLatin1String("%1"), QString::fromStdString(encoding))
                       + QLatin1Char('\n') + QString::fromStdString(path) + QLatin1Char('\n')
                       + QString::fromStdString(original));
}

// What a set-aside file took with it, told the same way.
void ShowStoredFileWarning(const std::string &textKey, const std::string &aside)
{
    ShowStoredFileText(CInitLanguage::Translate(QString::fromStdString(textKey)) + QLatin1Char('\n')
                       + QString::fromStdString(aside));
}

// A state that may pass before the box's turn comes (a full disk): not
// shown once it has passed; the news that it passed without the warning.
void ShowStoredFileState(const std::string &textKey, const std::string &aside, const StoredFileStateNotice &state)
{
    StoredNotices::PostWhileTrue(CInitLanguage::Translate(QString::fromStdString(textKey)) + QLatin1Char('\n')
                                     + QString::fromStdString(aside),
                                 state.stillTrue, state.shown, state.good);
}

// Wherever message boxes can be shown, they are how the user hears of it.
const bool g_storedFileNotice = (SetStoredFileNotice(&ShowStoredFileSetAside), true);
const bool g_storedFileWarning = (SetStoredFileWarning(&ShowStoredFileWarning), true);
const bool g_storedFileConverted = (SetStoredFileConvertedNotice(&ShowStoredFileConverted), true);
const bool g_storedNoticeBox = (StoredNotices::SetShower(&ShowTipBox), true);
const bool g_storedFileState = (SetStoredFileStateWarning(&ShowStoredFileState), true);
const bool g_goodNewsBox = (StoredNotices::SetGoodNewsShower(&ShowGoodNewsBox), true);

const QChar kBreak(0x200B); // zero-width space: a place a line may break

// Word wrap breaks lines only between words, so a file path wider than the
// label would be cut off. Such a word may break after any character other
// than a letter or digit (a slash, a dot, a dash), and where that is not
// enough, after any character.
QString Breakable(const QString &text, const QFontMetrics &metrics, int width)
{
    QString out;
    QString word;
    auto flush = [&] {
        if (metrics.horizontalAdvance(word) > width) {
            QString pieces;
            for (const QChar c : word) {
                pieces += c;
                if (!c.isLetterOrNumber())
                    pieces += kBreak;
            }
            bool fits = true;
            for (const QString &piece : pieces.split(kBreak))
                fits = fits && metrics.horizontalAdvance(piece) <= width;
            if (!fits) {
                pieces.clear();
                for (const QChar c : word)
                    pieces += c, pieces += kBreak;
            }
            word = pieces;
        }
        out += word;
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

} // namespace

struct TipsDlg::Form
{
    QWidget *panel = nullptr;
    QWidget *buttonStrip = nullptr;
    QToolButton *okButton = nullptr;
    QToolButton *cancelButton = nullptr;
    QLabel *text = nullptr;
    QLabel *picture = nullptr;

    void setup(QDialog *dialog)
    {
        DialogForm::SizeBox(dialog);
        panel = DialogForm::NewContentPanel(dialog);
        buttonStrip = new QWidget(panel);
        buttonStrip->setObjectName(QStringLiteral("layoutWidget"));
        buttonStrip->setGeometry(220, 110, 171, 36);
        QHBoxLayout *row = new QHBoxLayout(buttonStrip);
        row->setObjectName(QStringLiteral("horizontalLayout"));
        row->setSpacing(6);
        row->setContentsMargins(0, 0, 0, 0);
        okButton = DialogForm::NewBoxButton(buttonStrip, QStringLiteral("m_OKBtn"), true);
        okButton->setFocusPolicy(Qt::TabFocus);
        row->addWidget(okButton);
        cancelButton = DialogForm::NewBoxButton(buttonStrip, QStringLiteral("m_CancelBtn"), true);
        cancelButton->setFocusPolicy(Qt::TabFocus);
        row->addWidget(cancelButton);
        text = new QLabel(panel);
        text->setObjectName(QStringLiteral("m_Tips"));
        text->setGeometry(120, 20, 291, 91);
        picture = new QLabel(panel);
        picture->setObjectName(QStringLiteral("m_lbPic"));
        picture->setGeometry(20, 20, 91, 91);
        QWidget::setTabOrder(okButton, cancelButton);
    }
};

TipsDlg::TipsDlg(QWidget *parent)
    : CTitleDialog(parent)
    , m_ui(new Form)
{
    m_ui->setup(this);
    m_ui->cancelButton->setText(CInitLanguage::Translate(QStringLiteral("Cancel")));
    m_ui->okButton->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_bodyLayout->addWidget(m_ui->panel);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    connect(m_ui->okButton, &QToolButton::clicked, this, &TipsDlg::onOkClicked);
    connect(m_ui->cancelButton, &QToolButton::clicked, this, &TipsDlg::onCancelClicked);
}

TipsDlg::~TipsDlg()
{
    delete m_ui;
}

bool TipsDlg::AutoClose()
{
    return qEnvironmentVariableIsSet("ORV3_TIPS_AUTOCLOSE");
}

int TipsDlg::ShowTip(const QString &text, const QString &title, bool hideCancel, int iconKind)
{
    QString picturePath;
    if (iconKind >= 0 && iconKind <= 2)
        picturePath = CAppContext::GetInstance()->IconFile(QStringLiteral("Warning_tip"), QStringLiteral("MainWnd"));
    m_ui->text->setWordWrap(true);
    if (m_wholeText) {
        m_ui->text->setText(Breakable(text, m_ui->text->fontMetrics(), m_ui->text->width()));
        FitText();
    } else {
        m_ui->text->setText(text);
    }
    // An empty or unreadable path gives an empty picture.
    m_ui->picture->setPixmap(picturePath.isEmpty() ? QPixmap() : QPixmap(picturePath));
    if (hideCancel)
        m_ui->cancelButton->hide();
    if (!title.isEmpty())
        setTitle(title);
    OutputDebugText(QStringLiteral("TipsDlg: %1").arg(text));
    if (AutoClose())
        return 1;
    m_ui->okButton->setFocus();
    return exec();
}

void TipsDlg::FitText()
{
    // A text longer than the box's few lines makes the box taller, so that
    // every word of it shows (the whole name a file was kept under).
    QLabel *label = m_ui->text;
    const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                          int(Qt::TextWordWrap | label->alignment()), label->text());
    const int extra = qMax(label->heightForWidth(label->width()), lines.height()) - label->height();
    if (extra <= 0)
        return;
    label->resize(label->width(), label->height() + extra);
    m_ui->buttonStrip->move(m_ui->buttonStrip->x(), m_ui->buttonStrip->y() + extra);
    QWidget *panel = m_ui->panel;
    panel->setMinimumHeight(panel->minimumHeight() + extra);
    panel->setMaximumHeight(panel->minimumHeight());
    setMaximumHeight(maximumHeight() + extra);
    setMinimumHeight(minimumHeight() + extra);
    resize(width(), height() + extra);
}

void TipsDlg::onOkClicked()
{
    accept();
}

void TipsDlg::onCancelClicked()
{
    reject();
}

void TipsDlg::keyPressEvent(QKeyEvent *event)
{
    // Only Enter and Return act, on the button that has the focus; every
    // other key, Escape included, is swallowed.
    const int key = event->key();
    if (key != Qt::Key_Enter && key != Qt::Key_Return)
        return;
    if (m_ui->okButton->hasFocus())
        onOkClicked();
    else if (m_ui->cancelButton->hasFocus())
        onCancelClicked();
}
