/*
 * Shows a text with an OK button inside the title dialog's body. The constructor builds the form
 * and wires the button; ShowVersion then fills in the text and title and blocks in exec() until
 * the dialog closes.
 */
#include "versiondlg.h"

#include "dialogform.h"
#include "initlanguage.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

struct VersionDlg::Form
{
    QWidget *panel = nullptr;
    QLabel *versionInfo = nullptr;
    QToolButton *okButton = nullptr;

    void setup(QDialog *dialog)
    {
        DialogForm::SizeBox(dialog);
        panel = DialogForm::NewContentPanel(dialog);
        versionInfo = new QLabel(panel);
        versionInfo->setObjectName(QStringLiteral("m_versionInfo"));
        versionInfo->setGeometry(90, 10, 231, 101);
        okButton = DialogForm::NewBoxButton(panel, QStringLiteral("m_OKBtn"), false);
        okButton->setGeometry(320, 120, 81, 31);
    }
};

VersionDlg::VersionDlg(QWidget *parent)
    : CTitleDialog(parent)
    , m_ui(new Form)
{
    m_ui->setup(this);
    m_ui->okButton->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_bodyLayout->addWidget(m_ui->panel);
    // Adds to the flags the base constructor set; passing the new flag alone would drop the
    // frameless hint.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    connect(m_ui->okButton, &QToolButton::clicked, this, &VersionDlg::onOkClicked);
}

VersionDlg::~VersionDlg()
{
    // Frees only the struct of pointers; the label is a child of the panel and goes with it.
    delete m_ui;
}

int VersionDlg::ShowVersion(const QString &text)
{
    m_ui->versionInfo->setText(text);
    m_ui->versionInfo->setWordWrap(true);
    setTitle(CInitLanguage::Translate(QStringLiteral("ORV3 Version Information")));
    return exec();
}

void VersionDlg::onOkClicked()
{
    accept();
}
