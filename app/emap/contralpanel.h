#ifndef CONTRALPANEL_H
#define CONTRALPANEL_H

class QSlider;
class QToolButton;
class QWidget;

// The map view's navigation panel form: four arrows that pan, and a zoom
// slider between a larger and a smaller button, on a 56 x 218 widget.
class ContralPanel
{
public:
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;
    QToolButton *left = nullptr;
    QToolButton *right = nullptr;
    QToolButton *larger = nullptr;
    QSlider *slider = nullptr;
    QToolButton *smaller = nullptr;

    // Builds the controls inside form (which owns them).
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

#endif
