// The picture label of a pane: the widget the host renders into. It draws an RGB frame handed to it, else the
// message text or the library's background picture.
#pragma once

#include <QLabel>

#include <functional>

#include "panegrid_global.h"

class QFont;
class QFontMetrics;
class QImage;
class QRect;
class QPainter;

class PANEGRID_EXPORT QMyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QMyLabel(QWidget* parent = nullptr);
    ~QMyLabel() override;

    // Stores the message and repaints, only when it differs from the current one.
    void SetMessageText(const QString& text);
    QString MessageText() const { return m_message; }
    // What of the message is drawn at the label's size: the whole text while it fits wrapped at words, else its
    // beginning to an ellipsis at the end of the last line that fits (never drawn beyond the label).
    QString ShownMessage() const;
    // The font the message is drawn in: a pixel size of an eighth of the label's height.
    QFont MessageFont() const;
    // What of text fits the room, wrapped at words in fm, as ShownMessage says.
    static QString FittedMessage(const QString& text, const QFontMetrics& fm, const QRect& room);
    // The frame image over the caller's buffer, or null.
    const QImage* FrameImage() const { return m_frame; }

    // The library-wide pane background picture: loaded by the first video area from the resources folder's
    // "wndBackGround.png"; a missing file is not looked for again.
    static void LoadBackground();
    static const QImage* Background();

    // A second way in, for a renderer that prepares pictures of the label's own size: called in every paint in
    // place of the frame; when it paints (returns true) nothing else is drawn over the message. The owner is the
    // renderer that set it: a pane moved to another stream gets its new renderer before the old one is gone, so
    // a renderer takes away only its own hook (ClearPaintHook, true when it was its own). GUI thread only.
    using PaintHook = std::function<bool(QPainter&)>;
    void SetPaintHook(PaintHook hook, const void* owner);
    bool ClearPaintHook(const void* owner);

signals:
    void sig_sendClose();

public slots:
    // A frame of width x height RGB888 pixels (lines padded to 4 bytes) at the address, used without copying and
    // kept until the next call; address 0 drops the frame.
    void slot_BufferChange(ulong address, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage* m_frame = nullptr;
    QString m_message;
    PaintHook m_paintHook;
    const void* m_paintHookOwner = nullptr;
};
