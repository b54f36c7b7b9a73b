#ifndef ELASTICWND_H
#define ELASTICWND_H

#include <QWidget>

class QVBoxLayout;

// A collapsible section: a title widget above a body. A left press (or
// double click) on the title opens or closes the body, unless the section
// is locked; every such press is reported by sig_activeWidget(). With an
// accordion title (a CEladticTitle) the title's arrow follows the section.
class CElasticWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CElasticWnd(QWidget *parent = nullptr);

    // The section owns title and body: a replaced one is destroyed.
    void setTitleWidget(QWidget *title, bool accordionTitle);
    void setContentWidget(QWidget *body);
    void setExpanded(bool expanded); // emits no section signal
    void setLocked(bool locked);
    void setSpacing(int spacing);
    void setMargin(int margin);
    void setCollapsible(bool collapsible) { m_alwaysOpen = !collapsible; }
    bool isExpanded() const { return m_expanded; }
    bool isLocked() const { return m_locked; }
    QWidget *titleWidget() const { return m_title; }
    QWidget *contentWidget() const { return m_body; }

signals:
    void expanded(QWidget *section);
    void sig_activeWidget();

public slots:
    // Shows the body when asked (or always open) and reports an opening;
    // returns whether the body is shown. The title is left alone.
    bool isExpanding(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkTitle(bool open);

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_title = nullptr;
    QWidget *m_body = nullptr;
    bool m_expanded = false;
    bool m_alwaysOpen = false;
    bool m_locked = false;
    bool m_accordionTitle = false;
};

#endif
