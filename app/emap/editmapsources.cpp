/*
 * Collects a picture's path, name and description in a modal form and brings the picture file into
 * the maps folder. Browsing fills the path field; OK moves the three fields into the public
 * members, checks them, copies the file and accepts. The caller reads the members after exec() has
 * returned Accepted; on Cancel nothing is copied.
 */
#include "editmapsources.h"

#include "mapfile.h"

#include "core/initlanguage.h"
#include "widgets/tipsdlg.h"
#include "core/replacedowner.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>

namespace {
QString Tr(const char *key) { return CInitLanguage::Translate(QString::fromUtf8(key)); }
}

CEditMapSources::CEditMapSources(QWidget *parent)
    : QDialog(parent)
{
    // Qt 5 reads and writes C strings as UTF-8 already; only the locale codec is left to set.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    setObjectName(QStringLiteral("CEditMapSources"));
    resize(472, 223);
    setWindowTitle(QStringLiteral("Form"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto *label = new QLabel(Tr("Emap.Picture Path:"), this);
    label->setObjectName(QStringLiteral("label"));
    m_filepath = new QLineEdit(this);
    m_filepath->setObjectName(QStringLiteral("filepath"));
    // Disabled for typing, so the user can set the path only through the file dialog.
    m_filepath->setEnabled(false);
    auto *browse = new QPushButton(Tr("Emap.Browse"), this);
    browse->setObjectName(QStringLiteral("browse"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_filepath, 0, 1);
    grid->addWidget(browse, 0, 2);

    auto *label2 = new QLabel(Tr("Emap.Picture Name:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_mapName = new QLineEdit(this);
    m_mapName->setObjectName(QStringLiteral("mapName"));
    grid->addWidget(label2, 1, 0);
    grid->addWidget(m_mapName, 1, 1, 1, 2);

    auto *label3 = new QLabel(Tr("Emap.Picture Discribe:"), this);
    label3->setObjectName(QStringLiteral("label_3"));
    label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_descriptionEdit = new QPlainTextEdit(this);
    m_descriptionEdit->setObjectName(QStringLiteral("description"));
    grid->addWidget(label3, 2, 0);
    grid->addWidget(m_descriptionEdit, 2, 1, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(Tr("Emap.OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    auto *cancel = new QPushButton(Tr("Emap.Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Neither button takes Enter as a click, so pressing it in the name field does not accept or
    // cancel the form.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 3);

    for (QWidget *w : {static_cast<QWidget *>(m_filepath), static_cast<QWidget *>(m_mapName),
                       static_cast<QWidget *>(m_descriptionEdit)})
        w->setContextMenuPolicy(Qt::NoContextMenu);

    // Connects by object name, "ok" to on_ok_clicked for instance, so it has to follow the
    // creation and naming of the buttons, and renaming one cuts its slot off.
    QMetaObject::connectSlotsByName(this);
}

// A cancelled file dialog returns an empty string, which empties the path field too.
void CEditMapSources::on_browse_clicked()
{
    m_filepath->setText(QFileDialog::getOpenFileName(this, Tr("Emap.Browse"), QDir::currentPath(),
                                                     QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)")));
}

// The members are filled before the check, and the path is checked ahead of the name. With either
// one empty the dialog stays open for another try; an empty description is accepted.
void CEditMapSources::on_ok_clicked()
{
    m_picture = m_filepath->text();
    m_name = m_mapName->text();
    m_description = m_descriptionEdit->toPlainText();
    const char *missing = m_picture.isEmpty() ? "Tip.The path of picture is empty!"
                          : m_name.isEmpty()  ? "Tip.The name of picture is empty!"
                                              : nullptr;
    if (missing) {
        TipsDlg tip;
        tip.ShowTip(Tr(missing), Tr("System.Prompt"), true, 0);
        return;
    }
    // The folder comes first because QFile::copy does not create missing directories.
    const QString folder = MapFolder();
    MakeFolders(QFile::encodeName(folder).toStdString());
    const QString fileName = QFileInfo(m_picture).fileName();
    // A picture of that name already in the folder stays as it is.
    QFile::copy(m_picture, folder + QLatin1Char('/') + fileName);
    // Only the bare name goes to the caller: "/home/plans/floor.png" becomes "floor.png".
    m_picture = fileName;
    accept();
}

void CEditMapSources::on_cancel_clicked()
{
    reject();
}
