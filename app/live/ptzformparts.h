#ifndef PTZFORMPARTS_H
#define PTZFORMPARTS_H

#include <QString>

class CEladticTitle;
class CPictureButton;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// Widgets the two PTZ set-up forms are made of, each named as the form names it.
namespace PtzForm {

QLabel *Label(const QString &name, const QString &key);
// A 76 x 20 button skinned from the operation-button section of the skin.
CPictureButton *Button(const QString &name, const QString &key);
QSpinBox *Spin(const QString &name, int minimum, int maximum);
QLineEdit *Edit(const QString &name);
// A sunken horizontal line that takes the width left.
QFrame *Line(const QString &name);
// The head of a section: a widget with a horizontal layout (left margin 8) holding the title and a line.
QWidget *SectionHead(const QString &name, const QString &layoutName, QWidget *title, const QString &lineName);
// A bold head label at least 20 pixels high.
QLabel *HeadLabel(const QString &name, const QString &key);
// The raised frame "frame" of a form, its maximum height set, with its column layout "verticalLayout_2" (no
// spacing, no margins, minimum-and-maximum size); the frame goes to frameOut.
QVBoxLayout *FrameColumn(int maximumHeight, QFrame **frameOut);
// A bold, checked section title.
CEladticTitle *Title(const QString &name, const QString &key);

} // namespace PtzForm

#endif
