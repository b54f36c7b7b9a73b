/*
 * Audits a laid-out window for visible faults and returns them as lines of text: language keys
 * shown in place of words, cut or unreadable texts, widgets that are too small, overlap or stick
 * out of their parent. Faults takes one picture of the window, then passes the window and its
 * visible descendants through the Check methods, which append to a shared list. The contrast
 * checks read that picture, while the others work from geometry, font metrics and what the style
 * reports. The key check rests on the key set given to the constructor, which ReadKeys can fill
 * from a language file. Outside and OffScreen are narrower questions that can be asked without the
 * full audit.
 */
#include "layoutaudit.h"

#include "widgets/myheaderlabel.h"
#include "widgets/mytoolbutton.h"
#include "widgets/rollingsubtitles.h"
#include "widgets/toolboxitem.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionViewItem>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QToolButton>
#include <QTreeView>
#include <QHash>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A pixel or two of rounding between a size hint and a laid-out size is no fault.
const int kSlack = 2;
// How many rows of a long list are read for keys.
const int kRowsRead = 200;
// A list shows at least this many of its rows, and this much of each entry's text.
const int kLeastRows = 3;
// In pixels, and a cap rather than a demand: an entry whose text is 30 px wide needs 30 px in
// sight, one of 300 px needs 80.
const int kLeastText = 80;
// The least contrast between a text and what it stands on (1 is none, 21 black on white).
// Enabled texts and check-box frames need 3; a disabled text is meant to look faint, but not gone.
const double kLeastContrast = 3.0;
const double kLeastDisabledContrast = 2.0;
// Pixels of a colour needed before it counts as drawn (a stray pixel of a neighbour's edge does not).
const int kLeastInkPixels = 3;
// Table rows looked at per view.
const int kCellRowsRead = 40;

// Reduces rich text to the words a reader sees, so that markup is neither searched for keys nor
// hides a trailing ellipsis from Elided. Text that Qt does not take for rich text comes back
// unchanged.
QString PlainText(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// The text as drawn: without the '&' that marks a shortcut.
QString Drawn(const QString &text)
{
    QString out = text;
    // A doubled '&' stands for a literal one, so it is parked as a control character before the
    // single marks are removed; removing first would lose both. "Save && E&xit" becomes "Save &
    // Exit".
    out.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    out.remove(QLatin1Char('&'));
    out.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return out;
}

// Tells whether a text already ends in an ellipsis, as the single character U+2026 or as three
// dots. CheckFit takes such a label or button text as shortened on purpose and does not measure
// it.
bool Elided(const QString &text)
{
    return text.endsWith(QChar(0x2026)) || text.endsWith(QLatin1String("..."));
}

// Gives the width of the widest line, since lines stand under each other and their widths must not
// be added up. An empty text gives 0.
int TextWidth(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = qMax(w, fm.horizontalAdvance(line));
    return w;
}

QString Size(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The style options the widgets themselves paint with (Qt keeps initStyleOption protected).
struct ComboAccess : QComboBox
{
    using QComboBox::initStyleOption;
};
struct LineEditAccess : QLineEdit
{
    using QLineEdit::initStyleOption;
};
struct GroupBoxAccess : QGroupBox
{
    using QGroupBox::initStyleOption;
};

// A pattern fits as "*", as the object name, or as the name of the widget's class or one of its
// base classes. "QAbstractButton" thus covers a QPushButton, while an object name narrows an
// allowance to the widgets that carry it.
bool Matches(const QWidget *w, const char *pattern)
{
    const QLatin1String p(pattern);
    return p == QLatin1String("*") || w->objectName() == p || QLatin1String(w->metaObject()->className()) == p
           || w->inherits(pattern);
}

} // namespace

// Collects the sections beside the full keys: the part before the first dot, so "TVWall.No Device"
// yields "TVWall". A key without a dot, or with one at its start, adds no section and is then
// found only by an exact match.
CLayoutAudit::CLayoutAudit(const QSet<QString> &keys)
    : m_keys(keys)
{
    for (const QString &key : keys) {
        const int dot = key.indexOf(QLatin1Char('.'));
        if (dot > 0)
            m_sections.insert(key.left(dot));
    }
}

// Returns the keys of the [String] section of a language file. If the file can't be opened the set
// is empty, and an audit built on it finds no keys at all, so a caller that relies on the key
// check should make sure the set is not empty.
QSet<QString> CLayoutAudit::ReadKeys(const QString &iniPath)
{
    QSet<QString> keys;
    QFile f(iniPath);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    QTextStream in(&f);
    // Without this, Qt 5 would decode the file with the locale's codec, and the comparison of a
    // key with its text could depend on the machine.
    in.setCodec("UTF-8");
    bool strings = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // A section header switches reading on or off for the lines that follow, so entries of
        // other sections are passed over and a second [String] section would be read too.
        if (line.startsWith(QLatin1Char('['))) {
            strings = line == QLatin1String("[String]");
            continue;
        }
        // A key shown as it stands is a fault only where the file gives it another text ("OK=OK" is a word).
        const int eq = line.indexOf(QLatin1Char('='));
        // The first '=' divides the line, so "A=b=c" has the key "A" and the text "b=c". Lines
        // without '=' or with nothing before it are skipped.
        if (strings && eq > 0 && line.mid(eq + 1) != line.left(eq))
            keys.insert(line.left(eq));
    }
    return keys;
}

// Tests the whole trimmed text against the known keys first, then searches it for a "Section.Key"
// shape. The second test also catches a key that is missing from the language file or is embedded
// in a longer text: with "TVWall" among the sections, "Error: TVWall.Unknown" is reported.
bool CLayoutAudit::LooksLikeKey(const QString &raw) const
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    if (m_keys.contains(text))
        return true;
    // "Section.Key" anywhere in the text, with a section the language file uses; a file's name the text tells
    // ("Config.ini") is not one.
    static const QRegularExpression shape(QStringLiteral(
        "(?:^|[^A-Za-z0-9_])([A-Za-z][A-Za-z0-9_]*)\\.(?!(?:ini|xml|json|txt|db|dmp)\\b)[A-Za-z]"));
    // The shape alone is no proof, since "done.Next" has it too; the word before the dot must be a
    // known section. An unknown one doesn't end the search, because a real key may follow later in
    // the same text.
    for (QRegularExpressionMatchIterator it = shape.globalMatch(text); it.hasNext();) {
        if (m_sections.contains(it.next().captured(1)))
            return true;
    }
    return false;
}

// Names a widget by its path, outermost first, such as
// "QDialog#Login/QWidget/QPushButton#m_OKBtn". The path stops at the window or after four widgets,
// so in a deep tree it may begin below the window.
QString CLayoutAudit::Describe(const QWidget *w)
{
    QStringList parts;
    for (const QWidget *p = w; p && parts.size() < 4; p = p->parentWidget()) {
        QString part = QLatin1String(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            part += QLatin1Char('#') + p->objectName();
        parts.prepend(part);
        if (p->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// Runs the full audit on a window, which must be visible and already laid out, since hidden and
// zero-sized widgets are skipped. An empty list means that no check found a fault.
QStringList CLayoutAudit::Faults(QWidget *window) const
{
    QStringList faults;
    if (LooksLikeKey(window->windowTitle()))
        faults << QStringLiteral("key shown: window title \"%1\" of %2").arg(window->windowTitle(), Describe(window));
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    // The picture is taken once and shared by the contrast checks. They use window coordinates
    // directly as pixel coordinates in it, which presumes a device pixel ratio of 1.
    const QImage shot = window->grab().toImage();
    for (QWidget *w : qAsConst(widgets)) {
        // findChildren also returns dialogs and popups owned by the window. They are windows of
        // their own with their own coordinates and are not in the picture, so they need an audit
        // of their own.
        if (!w->isVisible() || (w != window && w->window() != window) || w->size().isEmpty())
            continue;
        CheckTexts(w, &faults);
        CheckContrast(w, window, shot, &faults);
        CheckFit(w, &faults);
        CheckSize(w, &faults);
        CheckOverlaps(w, &faults);
        CheckInside(w, &faults);
    }
    // Widgets with the same path and the same measurements produce identical lines, and these are
    // merged into one.
    faults.removeDuplicates();
    return faults;
}

// Runs just the check for widgets that stick out of their parent, under the same visibility rules
// as Faults but without taking a picture. Equal lines are not merged here.
QStringList CLayoutAudit::Outside(QWidget *window) const
{
    QStringList faults;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        if (w->isVisible() && w->window() == window && !w->size().isEmpty())
            CheckInside(w, &faults);
    return faults;
}

// Returns a description when the window, with its frame, does not lie wholly within the screen
// area left free by panels and taskbars. An empty string means it does, or that it could not be
// judged.
QString CLayoutAudit::OffScreen(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return QString();
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // A window whose minimum size exceeds the screen area can't fit wherever it is placed, so it
    // is not reported: with a minimum width of 1400 on an area 1366 px wide, its position says
    // nothing.
    if (window->minimumSize().width() > area.width() || window->minimumSize().height() > area.height())
        return QString();
    if (area.contains(frame))
        return QString();
    return QStringLiteral("off the screen: %1 at %2,%3 %4 on a screen area of %5,%6 %7")
        .arg(Describe(window)).arg(frame.x()).arg(frame.y()).arg(Size(frame.size()))
        .arg(area.x()).arg(area.y()).arg(Size(area.size()));
}

// Compares a child's geometry, which is in the parent's coordinates, with the parent's own
// rectangle. Windows are exempt because their position is relative to the screen; OffScreen deals
// with those.
void CLayoutAudit::CheckInside(QWidget *w, QStringList *faults) const
{
    QWidget *parent = w->parentWidget();
    if (!parent || w->isWindow())
        return;
    // A scroll area's viewport shows part of what it holds by design; the rest is scrolled to.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget()))
        if (area->viewport() == parent)
            return;
    // An allowance applies only if both its patterns fit, the parent's and the child's, so the
    // same child under another parent is still checked.
    for (const OutsideAllowance &a : m_allowedOutside)
        if (Matches(parent, a.parent) && Matches(w, a.child))
            return;
    // In a parent 100 px wide, a child at x 95 may be 7 px wide, its last pixel then being 101; at
    // 8 px it is reported.
    const QRect room = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    if (!room.contains(w->geometry()))
        *faults << QStringLiteral("outside: %1 at %2,%3 %4 sticks out of its parent of %5")
                       .arg(Describe(w)).arg(w->x()).arg(w->y()).arg(Size(w->size()), Size(parent->size()));
}

// Gathers the texts a widget holds, not just those in sight: closed combo box entries, tabs and
// tooltips of item views count too, so a key is found before anybody opens the place that shows
// it.
void CLayoutAudit::CheckTexts(QWidget *w, QStringList *faults) const
{
    QStringList texts;
    if (auto *l = qobject_cast<QLabel *>(w))
        texts << PlainText(l->text());
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        texts << b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        texts << g->title();
    else if (auto *t = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < t->count(); ++i)
            texts << t->tabText(i);
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        texts << e->text() << e->placeholderText();
    } else if (auto *h = qobject_cast<QHeaderView *>(w)) {
        // QHeaderView is itself a QAbstractItemView, so this branch must stay ahead of the general
        // one, which would read the model's cells instead of the column or row captions.
        if (QAbstractItemModel *m = h->model())
            for (int i = 0; i < h->count(); ++i)
                if (!h->isSectionHidden(i))
                    texts << m->headerData(i, h->orientation()).toString();
    } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
        // Every row of a tree, depth first, up to a limit.
        if (QAbstractItemModel *m = v->model()) {
            // Parents are taken from the front and children added at the back, so the rows of one
            // level are read before those below them. The limit counts rows across all parents
            // together, which keeps a huge tree from stalling the audit.
            QList<QModelIndex> pending{v->rootIndex()};
            int read = 0;
            while (!pending.isEmpty() && read < kRowsRead) {
                const QModelIndex parent = pending.takeFirst();
                for (int r = 0; r < m->rowCount(parent) && read < kRowsRead; ++r, ++read)
                    for (int c = 0; c < m->columnCount(parent); ++c) {
                        const QModelIndex i = m->index(r, c, parent);
                        texts << i.data(Qt::DisplayRole).toString() << i.data(Qt::ToolTipRole).toString();
                        // By Qt's convention children hang under the first column; queuing the
                        // other columns as well could read the same branch more than once.
                        if (c == 0)
                            pending << i;
                    }
            }
        }
    }
    // These stand outside the chain above, so the caption kept by one of these classes is read in
    // addition to whatever a base class branch has gathered.
    if (auto *t = qobject_cast<CToolBoxItem *>(w))
        texts << t->titleText();
    if (auto *t = qobject_cast<CMyToolButton *>(w))
        texts << t->ItemText();
    if (auto *t = qobject_cast<CMyHeaderLabel *>(w))
        texts << t->text();
    for (const QString &text : qAsConst(texts))
        if (LooksLikeKey(text))
            *faults << QStringLiteral("key shown: \"%1\" in %2").arg(text, Describe(w));
}

// Compares the room a text needs in the widget's own font with the room it is given. The first
// branch that fits decides and returns, so special classes must be tested before the Qt classes
// they may derive from; otherwise a general rule would flag text that is shortened or rolled by
// design.
void CLayoutAudit::CheckFit(QWidget *w, QStringList *faults) const
{
    const QFontMetrics fm = w->fontMetrics();
    auto cut = [&](const QString &text, const QString &why) {
        *faults << QStringLiteral("text cut: \"%1\" in %2 (%3)").arg(text, Describe(w), why);
    };
    // A text drawn by the widget itself into (x, width - less) of its rectangle.
    auto ownCaption = [&](const QString &text, int x, int less) {
        if (text.isEmpty())
            return;
        // The width is tested first and the height only if the width is enough, so one caption
        // yields at most one line.
        const int room = w->width() - x - less;
        if (fm.horizontalAdvance(text) > room + kSlack)
            cut(text, QStringLiteral("needs %1 px, has %2").arg(fm.horizontalAdvance(text)).arg(room));
        else if (w->height() + kSlack < fm.height())
            cut(text, QStringLiteral("%1 px high for a %2 px line").arg(w->height()).arg(fm.height()));
    };

    if (auto *t = qobject_cast<CToolBoxItem *>(w)) {
        // Shortened with an ellipsis by design when the column is narrower than the title; never lower than a line.
        if (!t->titleText().isEmpty() && t->height() + kSlack < fm.height())
            cut(t->titleText(), QStringLiteral("%1 px high for a %2 px line").arg(t->height()).arg(fm.height()));
        return;
    }
    if (auto *t = qobject_cast<CMyToolButton *>(w)) {
        // Entries shorten a long caption with an ellipsis by design; never lower than a line.
        if (!t->ItemText().isEmpty() && t->height() + kSlack < fm.height())
            cut(t->ItemText(), QStringLiteral("%1 px high for a %2 px line").arg(t->height()).arg(fm.height()));
        return;
    }
    if (auto *t = qobject_cast<CMyHeaderLabel *>(w)) {
        // The text starts 3 px inside the frame, and the last argument is what lies to the right
        // of it. In a label 120 px wide with a frame from x 10 to 109, x is 13 and less is 10, so
        // 97 px remain; a text of 99 px still passes through the slack.
        ownCaption(t->text(), 3 + t->frameRect().x(), w->width() - t->frameRect().right() - 1);
        return;
    }
    if (auto *l = qobject_cast<QLabel *>(w)) {
        const QString text = l->text();
        // A label that shows a picture has no text to cut, and a text that ends in an ellipsis was
        // shortened on purpose.
        if (text.isEmpty() || Elided(PlainText(text)) || !l->pixmap(Qt::ReturnByValue).isNull())
            return;
        if (auto *marquee = qobject_cast<CRollingSubtitles *>(l->parentWidget())) {
            // A rolling line may be wider than its strip: it runs through it whole. It is cut when its label is
            // narrower than the text, or when a strip that does not roll shows only the part inside it.
            const int need = l->sizeHint().width();
            if (PlainText(text).trimmed().isEmpty())
                return;
            // Take a text that needs 300 px in a label of 300 px and a strip of 200 px: it passes
            // while the strip rolls and is cut when it does not. A label of 250 px is cut in both
            // cases, since the missing part would not come into sight.
            if (need > l->width() + kSlack)
                cut(PlainText(text), QStringLiteral("the rolling label has %1 px of the %2 it needs")
                                         .arg(l->width()).arg(need));
            else if (marquee->restartTimerId() == 0 && need > marquee->width() + kSlack)
                cut(PlainText(text), QStringLiteral("needs %1 px, the strip has %2 and does not roll")
                                         .arg(need).arg(marquee->width()));
            return;
        }
        if (l->wordWrap()) {
            // A wrapped text adapts to the width it gets, so lack of room shows as height: the
            // label is asked how high it must be at its present width.
            const int need = l->heightForWidth(l->width());
            if (need > l->height() + kSlack)
                cut(PlainText(text), QStringLiteral("wraps to %1 px in %2 px").arg(need).arg(l->height()));
            return;
        }
        const QSize need = l->sizeHint();
        // The height asked for is at most one line, so margins in the size hint raise no alarm.
        // With a hint 40 px high and a line of 16 px, a label of 14 px passes and one of 13 px is
        // reported.
        if (need.width() > l->width() + kSlack || qMin(need.height(), fm.height()) > l->height() + kSlack)
            cut(PlainText(text), QStringLiteral("needs %1, has %2").arg(Size(need), Size(l->size())));
        return;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // The shortcut marks are not drawn as characters, so measuring them would make the text
        // seem too wide.
        const QString text = Drawn(b->text());
        if (text.isEmpty() || Elided(text))
            return;
        auto *tool = qobject_cast<QToolButton *>(w);
        // An icon-only tool button does not draw its text, unless it has no icon; then Qt draws
        // the text instead, and it must fit.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        // The style knows how much of a button is left for its contents once the indicator or
        // border is taken off. Tool buttons and other button classes are measured against their
        // whole rectangle.
        QRect room = b->rect();
        if (qobject_cast<QCheckBox *>(w))
            room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        else if (qobject_cast<QRadioButton *>(w))
            room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
        else if (qobject_cast<QPushButton *>(w))
            room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        // An icon beside the text uses up the same width: a 40 px text with a 16 px icon needs 56
        // px. An icon above the text adds nothing, and a text-only tool button does not draw its
        // icon.
        int need = TextWidth(fm, text);
        if (!b->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly))
            need += (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) ? 0 : b->iconSize().width();
        // Height gets 2 px more tolerance than width, because the contents rectangle may be a
        // little lower than a full line while the letters still fit: a 16 px line passes in 12 px
        // and is cut in 11.
        if (need > room.width() + kSlack)
            cut(text, QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width()));
        else if (fm.height() > room.height() + kSlack + 2)
            cut(text, QStringLiteral("%1 px high for a %2 px line").arg(room.height()).arg(fm.height()));
        return;
    }
    if (auto *t = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < t->count(); ++i) {
            const QRect r = t->tabRect(i);
            const QString text = Drawn(t->tabText(i));
            if (!t->isTabVisible(i) || text.isEmpty())
                continue;
            // A tab that runs past either end of the bar counts as cut even if its text fits the
            // tab itself, since part of it can't be seen without scrolling.
            if (r.left() < 0 || r.right() > t->width() + kSlack || fm.horizontalAdvance(text) > r.width() + kSlack)
                cut(text, QStringLiteral("tab %1 of %2 px").arg(i).arg(r.width()));
        }
        return;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        static_cast<ComboAccess *>(c)->initStyleOption(&opt);
        // The edit field is the part the style leaves beside the arrow; the whole width of the box
        // would promise too much room. Only the current entry is measured, because the others are
        // not on show.
        const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        const QString text = c->currentText();
        int need = fm.horizontalAdvance(text);
        // The icon is drawn inside the same field, with 4 px between it and the text.
        if (!opt.currentIcon.isNull())
            need += opt.iconSize.width() + 4;
        if (!text.isEmpty() && need > room.width() + kSlack)
            cut(text, QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width()));
        return;
    }
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // An editable combo box's edit is its text field, looked at with the combo box.
        if (qobject_cast<QComboBox *>(e->parentWidget()))
            return;
        // What is drawn is measured: for a password field that is the row of mask characters, not
        // the password. An empty edit is judged by its placeholder.
        QString text = e->displayText();
        if (text.isEmpty())
            text = e->placeholderText();
        if (text.isEmpty())
            return;
        QStyleOptionFrame opt;
        static_cast<LineEditAccess *>(e)->initStyleOption(&opt);
        // Text margins are kept apart from the style's contents rectangle and must be taken off
        // separately. Contents of 100 px with margins of 20 on the right leave 76 px for text
        // after the edit's own 4.
        const QMargins margins = e->textMargins();
        // The line edit keeps 2 px of its own on each side of the text.
        const int room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).width() - margins.left()
                         - margins.right() - 4;
        if (fm.horizontalAdvance(text) > room + kSlack)
            cut(text, QStringLiteral("needs %1 px, has %2").arg(fm.horizontalAdvance(text)).arg(room));
        else if (fm.height() > e->height() + kSlack)
            cut(text, QStringLiteral("%1 px high for a %2 px line").arg(e->height()).arg(fm.height()));
        return;
    }
    if (auto *h = qobject_cast<QHeaderView *>(w)) {
        QAbstractItemModel *m = h->model();
        // Only horizontal headers are measured; vertical ones are left out.
        if (!m || h->orientation() != Qt::Horizontal)
            return;
        for (int i = 0; i < h->count(); ++i) {
            const QString text = m->headerData(i, Qt::Horizontal).toString();
            const int at = h->sectionViewportPosition(i);
            // A section that starts left of the viewport or beyond its right edge is scrolled out
            // of place, which is not a fault of its width.
            if (h->isSectionHidden(i) || text.isEmpty() || at < 0 || at >= h->viewport()->width())
                continue;
            // What the section needs for its text with the style's (and the style sheet's) padding.
            const int need = h->sectionSizeHint(i);
            if (need > h->sectionSize(i) + kSlack)
                cut(text, QStringLiteral("column %1 of %2 px, needs %3").arg(i).arg(h->sectionSize(i)).arg(need));
            else if (fm.height() > h->height() + kSlack)
                cut(text, QStringLiteral("header %1 px high").arg(h->height()));
        }
    }
}

// Holds item views and input fields to their minimum size hint, then looks closer at the rows of a
// view. Headers are not counted as views here, since they take their size from the table or tree
// they belong to.
void CLayoutAudit::CheckSize(QWidget *w, QStringList *faults) const
{
    const bool view = qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QHeaderView *>(w);
    const bool edit = qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
                      || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w);
    if (!view && !edit)
        return;
    // A line edit inside a spin box, combo box or item view belongs to that widget.
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<QAbstractSpinBox *>(p) || qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractItemView *>(p))
            return;
    const QSize least = w->minimumSizeHint();
    if (w->width() + kSlack < least.width() || w->height() + kSlack < least.height()) {
        *faults << QStringLiteral("too small: %1 is %2, needs %3").arg(Describe(w), Size(w->size()), Size(least));
        // Rows are not examined in a view that is already too small, as that would report the same
        // cause twice.
        return;
    }
    if (view)
        CheckRows(static_cast<QAbstractItemView *>(w), faults);
}

// Judges a view by up to kLeastRows of its rows: whether the viewport is high enough for them, and
// whether enough of their text is in sight. It reads the first column only.
void CLayoutAudit::CheckRows(QAbstractItemView *v, QStringList *faults) const
{
    // A list that shows a row or two of many, or entries of which only the first letters show, is of no use:
    // its room is what the rows at its top need.
    QAbstractItemModel *m = v->model();
    if (!m || qobject_cast<QHeaderView *>(v))
        return;
    // Rows scrolled out of sight are passed over, so these are the first ones that really show. In
    // a tree, indexBelow follows the rows as displayed, into expanded branches; elsewhere the next
    // sibling is the next row.
    QList<QModelIndex> shown;
    auto *tree = qobject_cast<QTreeView *>(v);
    for (QModelIndex i = m->index(0, 0, v->rootIndex()); i.isValid() && shown.size() < kLeastRows;
         i = tree ? tree->indexBelow(i) : i.sibling(i.row() + 1, 0)) {
        if (v->visualRect(i).intersects(v->viewport()->rect()))
            shown << i;
    }
    // Counts the top-level rows, stopping at kLeastRows, so that a list with a single entry is not
    // asked to have room for three.
    int rows = 0;
    for (QModelIndex i = m->index(0, 0, v->rootIndex()); i.isValid() && rows < kLeastRows; i = i.sibling(i.row() + 1, 0))
        ++rows;
    const QWidget *port = v->viewport();
    if (!shown.isEmpty()) {
        // The first row in sight stands for the height of the others. With rows of 20 px, two
        // entries need a viewport of 38 px and three or more need 58, the slack already taken off.
        const int rowHeight = v->visualRect(shown.first()).height();
        if (rowHeight > 0 && port->height() < qMin(rows, kLeastRows) * rowHeight - kSlack)
            *faults << QStringLiteral("too small: %1 shows %2 px of rows %3 px high")
                           .arg(Describe(v)).arg(port->height()).arg(rowHeight);
    }
    const QFontMetrics fm = v->fontMetrics();
    // In icon mode the text stands under the picture, in the picture's width.
    if (auto *list = qobject_cast<QListView *>(v))
        if (list->viewMode() == QListView::IconMode)
            return;
    for (const QModelIndex &i : qAsConst(shown)) {
        const QString text = i.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        const QRect r = v->visualRect(i);
        // A view with no icon size set draws its icons in the style's small size, so that is used
        // as the estimate.
        const int icon = v->iconSize().isValid() ? v->iconSize().width()
                                                  : v->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, v);
        const int start = r.left() + (i.data(Qt::DecorationRole).isNull() ? 0 : icon + 4);
        const int visible = qMin(r.right(), port->width()) - start;
        // An entry with a 16 px icon at x 0 starts its text at 20. In a viewport 90 px wide, 70 px
        // of a 200 px text show, less than the 80 asked for, so it is reported; a text of 60 px
        // would pass.
        if (visible < qMin(fm.horizontalAdvance(text), kLeastText))
            *faults << QStringLiteral("entry cut: \"%1\" in %2 shows %3 px of it").arg(text, Describe(v)).arg(visible);
    }
}

namespace {

// Gives the relative luminance of a colour, from 0 for black to 1 for white. The channels are made
// linear first, since their stored values do not grow in step with light, and green weighs most
// because the eye is most sensitive to it.
double Luminance(QRgb c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

} // namespace

namespace {

// The order of the two luminances does not matter. Black and white give 1.05 / 0.05 = 21, equal
// values give 1, and the added 0.05 also keeps black from causing a division by zero.
double Contrast(double a, double b)
{
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// What a text or a frame drawn in r of the picture looks like: the colour that fills most of r (the ground)
// and the colour of at least kLeastInkPixels pixels that stands out most from it (the ink).
struct Ink
{
    QRgb ground = 0;
    QRgb ink = 0;
    double contrast = 1;
};

// Finds the ground in groundArea, or in area itself if groundArea is not valid, and then the ink
// in area. A separate ground is needed for small things such as a check box, whose inside would
// otherwise pass for the ground. Both rectangles are in picture coordinates and are clipped to the
// picture.
Ink Measure(const QImage &shot, const QRect &area, const QRect &groundArea)
{
    Ink out;
    const QRect r = area & shot.rect();
    const QRect g = (groundArea.isValid() ? groundArea : area) & shot.rect();
    out.contrast = 21; // nothing in sight is nothing to read
    if (g.isEmpty())
        return out;
    // The lower four bits of each channel are dropped, so that the close shades of a gradient or a
    // smoothed edge count as one colour instead of splitting the ground into many small groups.
    QHash<QRgb, int> counts;
    for (int y = g.top(); y <= g.bottom(); ++y)
        for (int x = g.left(); x <= g.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xfff0f0f0u];
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            // Puts the ground in the middle of its step of 16 shades: pure white is counted as f0
            // and becomes f8. White text on white therefore measures slightly above 1, still far
            // below either limit.
            out.ground = it.key() | 0x00080808u;
        }
    // A caller may pass an empty area to learn just the ground; the contrast then stays at 21.
    if (r.isEmpty())
        return out;
    const double ground = Luminance(out.ground);
    // The pixels that stand out most, down to where there are kLeastInkPixels of them in more than one row and
    // column: a text cursor or a single line of a frame is not the text.
    struct Pixel
    {
        float contrast;
        int x, y;
        QRgb colour;
    };
    std::vector<Pixel> pixels;
    pixels.reserve(size_t(r.width()) * size_t(r.height()));
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            pixels.push_back({float(Contrast(Luminance(p), ground)), x, y, p});
        }
    // With the strongest contrast first, the pixel at which the loop stops is the weakest of those
    // needed, so its contrast is one that the whole group reaches.
    std::sort(pixels.begin(), pixels.end(), [](const Pixel &a, const Pixel &b) { return a.contrast > b.contrast; });
    QSet<int> xs, ys;
    for (size_t i = 0; i < pixels.size(); ++i) {
        xs.insert(pixels[i].x);
        ys.insert(pixels[i].y);
        // A text cursor one pixel wide fills a single column, so the search goes on to weaker
        // pixels until a second column is met. An area of a single row or column can't meet this
        // condition and keeps the contrast of 21.
        if (int(i) + 1 >= kLeastInkPixels && xs.size() > 1 && ys.size() > 1) {
            out.contrast = pixels[i].contrast;
            out.ink = pixels[i].colour;
            break;
        }
    }
    return out;
}

// Moves a rectangle from a widget's coordinates to the window's, which are those of the picture.
// The widget must be the window itself or lie inside it, as mapTo requires.
QRect InWindow(const QWidget *w, const QWidget *window, const QRect &r)
{
    return QRect(w->mapTo(window, r.topLeft()), r.size());
}

} // namespace

// Picks, for each kind of widget, the rectangle in which the style draws the text and measures ink
// against ground there. The rectangle must leave out icons and borders as far as possible, because
// their pixels could pass for ink and hide a text that can't be read.
void CLayoutAudit::CheckContrast(QWidget *w, QWidget *window, const QImage &shot, QStringList *faults) const
{
    // Each text as drawn, measured on the window's picture: white on white or dark on dark reads as nothing.
    const double least = w->isEnabled() ? kLeastContrast : kLeastDisabledContrast;
    auto check = [&](const QString &text, const QRect &local, const QRect &groundLocal = QRect()) {
        if (text.trimmed().isEmpty())
            return;
        // Only what shows: a widget scrolled partly out of its viewport is looked at where it can be seen.
        const QRect r = InWindow(w, window, local & w->visibleRegion().boundingRect());
        // A sliver less than 4 px wide or high holds too little of a letter to be judged.
        if (r.width() < 4 || r.height() < 4)
            return;
        const Ink ink = Measure(shot, r, groundLocal.isValid() ? InWindow(w, window, groundLocal & w->rect()) : r);
        if (ink.contrast < least)
            *faults << QStringLiteral("unreadable: \"%1\" in %2, %3 on %4 (contrast %5)")
                           .arg(text, Describe(w), QColor(ink.ink).name(), QColor(ink.ground).name())
                           .arg(ink.contrast, 0, 'f', 1);
    };
    if (auto *l = qobject_cast<QLabel *>(w)) {
        if (l->pixmap(Qt::ReturnByValue).isNull())
            check(PlainText(l->text()), l->contentsRect());
    } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        check(Drawn(c->text()), c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c));
        // The box itself must show against what it stands on, ticked or not.
        const QRect box = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, c);
        const QRect r = InWindow(c, window, box & c->visibleRegion().boundingRect());
        if (r.width() >= 4 && r.height() >= 4) {
            // The ground is taken from the whole widget, because within the box's own rectangle
            // the fill would be the most frequent colour and the box would be compared with
            // itself.
            const Ink ink = Measure(shot, r, InWindow(c, window, c->rect()));
            if (ink.contrast < least)
                *faults << QStringLiteral("invisible check box: %1, %2 on %3 (contrast %4)")
                               .arg(Describe(c), QColor(ink.ink).name(), QColor(ink.ground).name())
                               .arg(ink.contrast, 0, 'f', 1);
        }
    } else if (auto *rb = qobject_cast<QRadioButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(rb);
        opt.text = rb->text();
        check(Drawn(rb->text()), rb->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, rb));
    } else if (auto *h = qobject_cast<CMyHeaderLabel *>(w)) {
        check(h->text(), h->rect());
    } else if (auto *b = qobject_cast<CMyToolButton *>(w)) {
        check(b->ItemText(), b->rect());
    } else if (auto *t = qobject_cast<QToolButton *>(w)) {
        // An icon's colours would be measured as ink, so buttons with one are skipped. The inset
        // of 2 px keeps the button's border out for the same reason.
        if (t->icon().isNull())
            check(Drawn(t->text()), t->rect().adjusted(2, 2, -2, -2));
    } else if (auto *p = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(p);
        opt.text = p->text();
        if (p->icon().isNull())
            check(Drawn(p->text()), p->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, p));
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        QStyleOptionFrame opt;
        static_cast<LineEditAccess *>(e)->initStyleOption(&opt);
        const QRect field = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        if (!e->displayText().isEmpty()) {
            // Read-only and disabled edits are left out, since nothing will be typed into them.
            check(e->displayText(), field);
        } else if (!e->isReadOnly() && e->isEnabled()) {
            // Nothing typed yet: what will be typed is drawn in the edit's text colour on its ground.
            const QRect r = InWindow(e, window, field & e->visibleRegion().boundingRect());
            if (r.width() >= 4 && r.height() >= 4) {
                // The empty first rectangle asks Measure for the ground alone; the ink comes from
                // the palette, as there is no typed text in the picture to measure.
                const Ink ground = Measure(shot, QRect(), r);
                const QRgb ink = e->palette().color(QPalette::Active, QPalette::Text).rgb();
                const double contrast = Contrast(Luminance(ink), Luminance(ground.ground));
                if (contrast < least)
                    *faults << QStringLiteral("unreadable: typed text in %1, %2 on %3 (contrast %4)")
                                   .arg(Describe(e), QColor(ink).name(), QColor(ground.ground).name())
                                   .arg(contrast, 0, 'f', 1);
            }
        }
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // An editable combo box shows its text in a line edit, which is a child widget and gets
        // its own turn in Faults.
        if (!c->isEditable()) {
            QStyleOptionComboBox opt;
            static_cast<ComboAccess *>(c)->initStyleOption(&opt);
            QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
            // Moves the left edge past the icon and its gap, so that the icon is not measured as
            // ink.
            if (!opt.currentIcon.isNull())
                field.setLeft(field.left() + opt.iconSize.width() + 4);
            check(c->currentText(), field);
        }
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        QStyleOptionGroupBox opt;
        static_cast<GroupBoxAccess *>(g)->initStyleOption(&opt);
        QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        check(Drawn(g->title()), title);
    } else if (auto *t = qobject_cast<QTabBar *>(w)) {
        // Tabs with an icon are skipped, as its pixels would count as ink, and the inset of 3 px
        // leaves out the tab's frame.
        for (int i = 0; i < t->count(); ++i)
            if (t->isTabVisible(i) && t->tabIcon(i).isNull())
                check(Drawn(t->tabText(i)), t->tabRect(i).adjusted(3, 3, -3, -3));
    } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
        // Header captions do not come from the model's cells, so the cell check does not apply to
        // them.
        if (!qobject_cast<QHeaderView *>(w))
            CheckCells(v, window, shot, faults);
    }
}

// Walks the rows from the top of the model, in displayed order for a tree, and measures on the
// window's picture what is in sight. The cell positions are those of the viewport, so they are
// mapped from it and not from the view.
void CLayoutAudit::CheckCells(QAbstractItemView *v, QWidget *window, const QImage &shot, QStringList *faults) const
{
    // Every cell in sight: its text against the cell, and a check box in it against the cell.
    QAbstractItemModel *m = v->model();
    if (!m)
        return;
    QWidget *port = v->viewport();
    const double least = v->isEnabled() ? kLeastContrast : kLeastDisabledContrast;
    auto *tree = qobject_cast<QTreeView *>(v);
    const int icon = v->iconSize().isValid() ? v->iconSize().width()
                                              : v->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, v);
    int rows = 0;
    for (QModelIndex first = m->index(0, 0, v->rootIndex()); first.isValid() && rows < kCellRowsRead;
         first = tree ? tree->indexBelow(first) : first.sibling(first.row() + 1, 0)) {
        // Only a row below the viewport ends the walk. Rows scrolled off above it are passed
        // through, yet they count towards kCellRowsRead, so in a view scrolled far down the limit
        // may be reached before the rows in sight.
        if (!v->visualRect(first).intersects(port->rect()) && v->visualRect(first).top() > port->height())
            break;
        ++rows;
        for (int c = 0; c < m->columnCount(first.parent()); ++c) {
            const QModelIndex i = first.sibling(first.row(), c);
            QRect cell = v->visualRect(i) & port->visibleRegion().boundingRect();
            // A cell with a widget set on it is covered by that widget, which Faults visits by
            // itself. Cells with less than 8 px in sight are too small to measure.
            if (cell.width() < 8 || cell.height() < 8 || v->indexWidget(i))
                continue;
            QStyleOptionViewItem opt;
            opt.initFrom(v);
            opt.rect = v->visualRect(i);
            opt.features = QStyleOptionViewItem::HasDisplay;
            const QVariant check = i.data(Qt::CheckStateRole);
            if (check.isValid()) {
                // The style places the indicator by these features and the cell's full rectangle,
                // so both must be set before it is asked. The result is then cut down to the part
                // in sight.
                opt.features |= QStyleOptionViewItem::HasCheckIndicator;
                opt.checkState = Qt::CheckState(check.toInt());
                const QRect box = v->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, v) & cell;
                if (box.width() >= 4 && box.height() >= 4) {
                    // As with a free-standing check box, the ground comes from the surroundings,
                    // here the cell, so that the box's own fill is not taken for it.
                    const Ink ink = Measure(shot, InWindow(port, window, box), InWindow(port, window, cell));
                    if (ink.contrast < least)
                        *faults << QStringLiteral("invisible check box: row %1 of %2, %3 on %4 (contrast %5)")
                                       .arg(first.row()).arg(Describe(v), QColor(ink.ink).name(),
                                                              QColor(ink.ground).name())
                                       .arg(ink.contrast, 0, 'f', 1);
                }
                // The text is measured from beyond the box, otherwise a clear box could hide a
                // faint text. The qMax makes sure the left edge moves only to the right.
                cell.setLeft(qMax(cell.left(), box.right() + 2));
            }
            const QString text = i.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            if (!i.data(Qt::DecorationRole).isNull())
                cell.setLeft(cell.left() + icon + 4);
            if (cell.width() < 4)
                continue;
            // The inset of 1 px keeps grid lines out of the measurement. The invalid second
            // rectangle makes the cell its own ground, so a selected row is judged against its
            // selection colour.
            const Ink ink = Measure(shot, InWindow(port, window, cell.adjusted(1, 1, -1, -1)), QRect());
            if (ink.contrast < least)
                *faults << QStringLiteral("unreadable: \"%1\" in row %2 of %3, %4 on %5 (contrast %6)")
                               .arg(text).arg(first.row())
                               .arg(Describe(v), QColor(ink.ink).name(), QColor(ink.ground).name())
                               .arg(ink.contrast, 0, 'f', 1);
        }
    }
}

// Tells whether an overlap of two siblings is expected. The caller passes them in child order,
// which need not be the order in which the allowance names them, so both ways round are tried.
bool CLayoutAudit::Allowed(const QWidget *parent, const QWidget *a, const QWidget *b) const
{
    for (const OverlapAllowance &o : m_allowed) {
        if (!Matches(parent, o.parent))
            continue;
        if ((Matches(a, o.over) && Matches(b, o.under)) || (Matches(b, o.over) && Matches(a, o.under)))
            return true;
    }
    return false;
}

// Compares the visible direct children of one widget pair by pair. Deeper overlaps are found when
// Faults comes to the parent concerned, and hidden pages stacked in the same place do not count.
void CLayoutAudit::CheckOverlaps(QWidget *w, QStringList *faults) const
{
    QList<QWidget *> children;
    for (QObject *o : w->children()) {
        QWidget *c = qobject_cast<QWidget *>(o);
        if (c && !c->isWindow() && c->isVisible() && !c->size().isEmpty())
            children << c;
    }
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j) {
            // Both sides of the common area must exceed the slack: neighbours that share a strip
            // of 2 by 50 px pass, while 3 by 3 px is reported unless an allowance covers the pair.
            const QRect common = children[i]->geometry() & children[j]->geometry();
            if (common.width() <= kSlack || common.height() <= kSlack || Allowed(w, children[i], children[j]))
                continue;
            *faults << QStringLiteral("overlap: %1 at %2 and %3 at %4 (%5 in common)")
                           .arg(Describe(children[i]), QStringLiteral("%1,%2 %3").arg(children[i]->x()).arg(children[i]->y()).arg(Size(children[i]->size())),
                                Describe(children[j]), QStringLiteral("%1,%2 %3").arg(children[j]->x()).arg(children[j]->y()).arg(Size(children[j]->size())),
                                Size(common.size()));
        }
}
