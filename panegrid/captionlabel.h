// The caption in a pane's title bar. It shows the whole text while the bar holds it; a longer one is shortened
// where it tells least: a "device:channel" caption loses the end of its device's part first and keeps the
// channel's name whole, which is what tells the panes of one device apart; a caption whose channel part alone
// does not fit is shortened in its middle, so its end (a channel's number) stays. The whole text is the tool tip.
#pragma once

#include <QLabel>

#include "panegrid_global.h"

class QFontMetrics;

class PANEGRID_EXPORT CCaptionLabel : public QLabel
{
public:
    explicit CCaptionLabel(QWidget* parent = nullptr);

    void SetCaption(const QString& text);
    QString Caption() const { return m_caption; }

    // The whole caption's room; a line high and no width at least, so the bar gives it what it has.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What of text fits width pixels in fm, shortened as above.
    static QString Shortened(const QString& text, const QFontMetrics& fm, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString m_caption;
};
