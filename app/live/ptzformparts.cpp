/*
 * Builds the widgets of the PTZ set-up forms, giving each an object name and, where it shows text,
 * the translation of a language key. The plain makers return objects without a parent, so the
 * caller has to put them in a layout or widget that takes ownership. SectionHead and HeadLabel are
 * put together from the simpler makers Line and Label.
 */
#include "ptzformparts.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/eladtictitle.h"
#include "widgets/picturebutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace PtzForm {

QLabel *Label(const QString &name, const QString &key)
{
    auto *label = new QLabel(CInitLanguage::Translate(key));
    label->setObjectName(name);
    return label;
}

CPictureButton *Button(const QString &name, const QString &key)
{
    auto *button = new CPictureButton;
    button->setObjectName(name);
    button->setFixedSize(76, 20);
    CAppContext::GetInstance()->StyleButton(button, QStringLiteral("UIInside_Operate_Chk"));
    button->setText(CInitLanguage::Translate(key));
    return button;
}

// A new QSpinBox holds 0, and setRange moves the value into the range, so a box made with 1 to 8
// starts at 1.
QSpinBox *Spin(const QString &name, int minimum, int maximum)
{
    auto *spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setContextMenuPolicy(Qt::NoContextMenu);
    spin->setRange(minimum, maximum);
    return spin;
}

QLineEdit *Edit(const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setMinimumWidth(100);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

QFrame *Line(const QString &name)
{
    auto *line = new QFrame;
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QWidget *SectionHead(const QString &name, const QString &layoutName, QWidget *title, const QString &lineName)
{
    auto *head = new QWidget;
    head->setObjectName(name);
    auto *layout = new QHBoxLayout(head);
    layout->setObjectName(layoutName);
    layout->setSpacing(6);
    // The style's default margins are read before they are replaced, because the right one is
    // kept.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(8, 0, margins.right(), 0);
    layout->addWidget(title);
    layout->addWidget(Line(lineName));
    return head;
}

QLabel *HeadLabel(const QString &name, const QString &key)
{
    QLabel *label = Label(name, key);
    label->setMinimumHeight(20);
    QFont bold = label->font();
    // 75 is the value of QFont::Bold on the Qt 5 weight scale.
    bold.setWeight(75);
    label->setFont(bold);
    return label;
}

// The column belongs to the frame, so giving the frame a parent gives both an owner. frameOut is
// written without a check and must not be null.
QVBoxLayout *FrameColumn(int maximumHeight, QFrame **frameOut)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMaximumHeight(maximumHeight);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    *frameOut = frame;
    return column;
}

CEladticTitle *Title(const QString &name, const QString &key)
{
    auto *title = new CEladticTitle;
    title->setObjectName(name);
    title->setMinimumHeight(20);
    QFont bold = title->font();
    bold.setWeight(75);
    title->setFont(bold);
    title->setTitleText(CInitLanguage::Translate(key));
    title->setChecked(true);
    return title;
}

} // namespace PtzForm
