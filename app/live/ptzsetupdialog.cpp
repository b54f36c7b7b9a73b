/*
 * Gives both set-up dialogs their window flags and turns clicks on the four scan and pattern
 * buttons into sig_btnClicked with the matching code and a value of 0. A derived dialog creates
 * its buttons first and then passes them to ConnectScanButtons.
 */
#include "ptzsetupdialog.h"

#include <QAbstractButton>

CPtzSetupDialog::CPtzSetupDialog(QWidget *parent) : CTitleDialog(parent)
{
    // The new flags are added to those the title dialog has set, which a plain assignment would
    // lose.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
}

void CPtzSetupDialog::ConnectScanButtons(QAbstractButton *setLeft, QAbstractButton *setRight,
                                         QAbstractButton *startSet, QAbstractButton *stopSet)
{
    connect(setLeft, &QAbstractButton::clicked, this, &CPtzSetupDialog::slot_OnbtnSetLeft);
    connect(setRight, &QAbstractButton::clicked, this, &CPtzSetupDialog::slot_OnBtnSetRight);
    connect(startSet, &QAbstractButton::clicked, this, &CPtzSetupDialog::slot_OnBtnStartSet);
    connect(stopSet, &QAbstractButton::clicked, this, &CPtzSetupDialog::slot_OnBtnStopSet);
}

void CPtzSetupDialog::slot_OnbtnSetLeft()
{
    emit sig_btnClicked(CPtzRequest::SCAN_SET_LEFT, 0);
}

void CPtzSetupDialog::slot_OnBtnSetRight()
{
    emit sig_btnClicked(CPtzRequest::SCAN_SET_RIGHT, 0);
}

void CPtzSetupDialog::slot_OnBtnStartSet()
{
    emit sig_btnClicked(CPtzRequest::PATTERN_START, 0);
}

void CPtzSetupDialog::slot_OnBtnStopSet()
{
    emit sig_btnClicked(CPtzRequest::PATTERN_STOP, 0);
}
