/*
 * Names the widgets of CDeviceAddPage in one struct, so that the page's source files can reach
 * them through m_ui. BuildForm fills the pointers, and they stay null until it has run.
 */
#ifndef DEVICEADDFORM_H
#define DEVICEADDFORM_H

#include "deviceaddpage.h"

#include <QList>

class QCheckBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;
class QWidget;

// The widgets of the device add page, shared by the files that implement it.
struct CDeviceAddPage::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget_2 = nullptr;
    QLabel *labelup = nullptr;
    QWidget *widget_3 = nullptr;
    CPictureButton *m_btnAdd = nullptr;
    CPictureButton *m_btnEdit = nullptr;
    CPictureButton *m_btnDel = nullptr;
    QTableWidget *m_tableWidget = nullptr;
    QWidget *widget_6 = nullptr;
    QWidget *m_btnWidget = nullptr;
    QLabel *labdown = nullptr;
    QWidget *widget_4 = nullptr;
    QWidget *widget = nullptr;
    QWidget *widget_5 = nullptr;
    CPictureButton *m_btnsearch = nullptr;
    CPictureButton *m_btnadd_all = nullptr;
    CPictureButton *m_btnchgDevNet = nullptr;
    CPictureButton *m_btnSetIPC = nullptr;
    QWidget *widget_7 = nullptr;
    QCheckBox *m_ckAll = nullptr;
    CEladticTitle *m_senior = nullptr;
    QWidget *widget_radio = nullptr;
    // Filled in the order of the protocol table. The constructor checks the last entry as the
    // default, so the ALL button must stay last.
    QList<QRadioButton *> radios;
    QTableWidget *m_searchtableWidget = nullptr;
};

#endif
