// What the layout test finds wrong in a shown window: raw language keys,
// sibling widgets drawn over each other, widgets that stick out of their
// parent, texts that do not fit their widget (captions, combo boxes, edits),
// texts and check-box frames too faint to read against what they stand on
// (labels, buttons, edits, combo boxes, group titles, tabs, table cells),
// and lists or edits squeezed below their least usable size.
#ifndef LAYOUTAUDIT_H
#define LAYOUTAUDIT_H

#include <QSet>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QImage;
class QWidget;

// One place where one widget is meant to lie over another: a widget of
// class (or object name) `over` over a sibling of class (or object name)
// `under`, either may be "*" for any; `parent` (class or object name, or
// "*") is the widget both sit in.
struct OverlapAllowance
{
    const char *parent;
    const char *over;
    const char *under;
    const char *reason;
};

// A widget of class (or object name) `child` that may stand partly outside its parent of class (or object
// name) `parent`.
struct OutsideAllowance
{
    const char *parent;
    const char *child;
    const char *reason;
};

class CLayoutAudit
{
public:
    // keys: the [String] keys of the language file; their first parts
    // (before the dot) are what makes a text look like a key.
    explicit CLayoutAudit(const QSet<QString> &keys);

    void AllowOverlaps(const QList<OverlapAllowance> &allowed) { m_allowed = allowed; }
    void AllowOutside(const QList<OutsideAllowance> &allowed) { m_allowedOutside = allowed; }

    // Every fault of the visible widgets of window, one line each, naming
    // the widget by its path of classes and object names.
    QStringList Faults(QWidget *window) const;

    // Only the widgets of window that stick out of their parent (cheap: no picture is taken).
    QStringList Outside(QWidget *window) const;

    // Empty when the window's frame lies on its screen's free area, or when that area could never hold it.
    static QString OffScreen(const QWidget *window);

    // The single checks, on one text or one widget.
    bool LooksLikeKey(const QString &text) const;
    static QString Describe(const QWidget *w);

    // Reads the [String] keys of a language file that it gives a text of their own.
    static QSet<QString> ReadKeys(const QString &iniPath);

private:
    void CheckTexts(QWidget *w, QStringList *faults) const;
    void CheckFit(QWidget *w, QStringList *faults) const;
    void CheckSize(QWidget *w, QStringList *faults) const;
    void CheckOverlaps(QWidget *w, QStringList *faults) const;
    void CheckRows(QAbstractItemView *v, QStringList *faults) const;
    void CheckInside(QWidget *w, QStringList *faults) const;
    void CheckContrast(QWidget *w, QWidget *window, const QImage &shot, QStringList *faults) const;
    void CheckCells(QAbstractItemView *v, QWidget *window, const QImage &shot, QStringList *faults) const;
    bool Allowed(const QWidget *parent, const QWidget *a, const QWidget *b) const;

    QSet<QString> m_keys;
    QSet<QString> m_sections;
    QList<OverlapAllowance> m_allowed;
    QList<OutsideAllowance> m_allowedOutside;
};

#endif
