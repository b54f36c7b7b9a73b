#ifndef REMOTECFG_H
#define REMOTECFG_H

#include <QWidget>

class QVBoxLayout;

// An empty page frame: a vertical box without margins, for a remote-configuration form to fill.
class CRemoteCfg : public QWidget
{
    Q_OBJECT
public:
    explicit CRemoteCfg(QWidget *parent = nullptr);

    QVBoxLayout *Layout() const { return m_layout; }

private:
    QVBoxLayout *m_layout = nullptr;
};

#endif
