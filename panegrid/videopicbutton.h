// Tool button drawn from up to eight state pictures and four font colours of one PicSetting.Conf section.
#pragma once

#include <QStringList>
#include <QToolButton>

#include "panegrid_global.h"

class PANEGRID_EXPORT CVideoPicButton : public QToolButton
{
    Q_OBJECT
public:
    // States: 0 normal, 1 hover, 2 click, 3 disabled; 4..7 the same for a checked button.
    enum { StateNormal = 0, StateHover, StateClick, StateDisable, StateCheckNormal, StateCheckHover,
           StateCheckClick, StateCheckDisable };

    explicit CVideoPicButton(QWidget* parent = nullptr);

    // Pictures and font colours of a section of an INI file in the buttons folder; check pictures only when the
    // button is checkable now.
    void loadPictures(const QString& section, bool styleSheetMode, const QString& fileName);
    void setPictures(const QStringList& pictures);
    void setFontColors(const QStringList& colours);
    // Draws a state; ignored with fewer than four pictures or a state above 7.
    void setState(int state);
    void setButtonEnabled(bool enable);

    // The state drawn last, -1 before the first.
    int currentState() const { return m_state; }
    QStringList pictures() const { return m_pictures; }
    QString buttonsDir() const { return m_buttonsDir; }

public slots:
    void on_clicked(bool checked);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool checkedNow() const { return m_checkable && isChecked(); }

    QStringList m_pictures;
    QStringList m_fontColours;
    QString m_buttonsDir;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_checkable = false;
    bool m_hasFontColours = false;
    bool m_styleSheetMode = false;
    bool m_toggleConnected = false;
    int m_state = -1;
};
