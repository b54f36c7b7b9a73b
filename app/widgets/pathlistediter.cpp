/*
 * Builds the folder dialog in code and converts between table rows and semicolon-separated text.
 * The plus button gets a folder from a chooser shared by all instances and inserts it as a row;
 * the other list button removes the current row. OK and cancel only set the dialog's result, so
 * the caller decides whether to read paths() afterwards. Buttons reach their slots through object
 * names, which must therefore match the slot names.
 */
#include "pathlistediter.h"

#include "appcontext.h"
#include "initlanguage.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QTableWidget>
#include <QToolButton>

namespace {

QString StandardDirectoryChooser(QWidget *parent, const QString &title, const QString &start)
{
    // Cancelling gives an empty string, which the plus button's slot takes as no choice.
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

CPathListEditer::DirectoryChooser &Chooser()
{
    // Created on the first call, so it exists however early SetDirectoryChooser is used. The
    // reference returned lets that method replace the stored function.
    static CPathListEditer::DirectoryChooser chooser = StandardDirectoryChooser;
    return chooser;
}

} // namespace

void CPathListEditer::SetDirectoryChooser(DirectoryChooser chooser)
{
    // The null test matters because calling an empty std::function throws.
    Chooser() = chooser ? std::move(chooser) : DirectoryChooser(StandardDirectoryChooser);
}

CPathListEditer::CPathListEditer(QWidget *parent)
    : QDialog(parent)
    , ui(new Form)
{
    // Must come first: the pointers in the form have no value until the widgets are created here.
    setupForm();
    CAppContext *context = CAppContext::GetInstance();
    ui->m_btnPlus->setIcon(QIcon(context->IconFile(QStringLiteral("zoomin"), QStringLiteral("MainWnd"))));
    ui->m_btnDiv->setIcon(QIcon(context->IconFile(QStringLiteral("zoomout"), QStringLiteral("MainWnd"))));
}

CPathListEditer::~CPathListEditer()
{
    // Frees only the struct of pointers. The widgets are children of the dialog, and QDialog's
    // base destructor deletes them.
    delete ui;
}

void CPathListEditer::setupForm()
{
    setObjectName(QStringLiteral("CPathListEditer"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("CPathListEditer"));

    ui->gridLayout = new QGridLayout(this);
    ui->gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ui->gridLayout->setSpacing(6);
    ui->gridLayout->setContentsMargins(11, 11, 11, 11);

    ui->m_pathList = new QTableWidget(this);
    ui->m_pathList->setObjectName(QStringLiteral("m_pathList"));
    ui->m_pathList->setColumnCount(1);
    ui->m_pathList->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Paths")));
    // The dialog opens with one blank row. It has no item yet, so paths() passes over it.
    ui->m_pathList->setRowCount(1);
    ui->m_pathList->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->m_pathList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->m_pathList->horizontalHeader()->setVisible(false);
    ui->m_pathList->verticalHeader()->setVisible(false);
    ui->m_pathList->horizontalHeader()->setStretchLastSection(true);
    ui->m_pathList->verticalHeader()->setDefaultSectionSize(16);
    // Spans the five columns that the button row below is laid out on: 0 and 1 for the list
    // buttons, 3 and 4 for OK and cancel, with 2 left empty between.
    ui->gridLayout->addWidget(ui->m_pathList, 0, 0, 1, 5);

    ui->m_btnPlus = new QToolButton(this);
    ui->m_btnPlus->setObjectName(QStringLiteral("m_btnPlus"));
    ui->m_btnPlus->setMinimumSize(24, 24);
    ui->gridLayout->addWidget(ui->m_btnPlus, 1, 0);

    ui->m_btnDiv = new QToolButton(this);
    ui->m_btnDiv->setObjectName(QStringLiteral("m_btnDiv"));
    ui->m_btnDiv->setMinimumSize(24, 24);
    ui->gridLayout->addWidget(ui->m_btnDiv, 1, 1);

    ui->line = new QFrame(this);
    ui->line->setObjectName(QStringLiteral("line"));
    ui->line->setFrameShape(QFrame::HLine);
    ui->line->setFrameShadow(QFrame::Sunken);
    ui->gridLayout->addWidget(ui->line, 2, 0, 1, 5);

    ui->m_btnOK = new QToolButton(this);
    ui->m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    // The literal is read as UTF-8, so this source file has to stay in that encoding.
    ui->m_btnOK->setText(QString::fromUtf8("确定"));
    ui->gridLayout->addWidget(ui->m_btnOK, 3, 3);

    ui->m_btnCancle = new QToolButton(this);
    ui->m_btnCancle->setObjectName(QStringLiteral("m_btnCancle"));
    ui->m_btnCancle->setText(QString::fromUtf8("取消"));
    ui->gridLayout->addWidget(ui->m_btnCancle, 3, 4);

    // Connects slots named on_<object name>_<signal> to child widgets. It has to stay last, since
    // it finds only children that already exist and have their names; renaming a button or slot
    // alone breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

QTableWidget *CPathListEditer::pathList() const
{
    return ui->m_pathList;
}

QString CPathListEditer::paths() const
{
    QString out;
    for (int row = 0; row < ui->m_pathList->rowCount(); ++row) {
        // The item is null for a cell that was never filled. Rows "a", blank, "b" give "a;b;".
        const QTableWidgetItem *cell = ui->m_pathList->item(row, 0);
        if (cell && !cell->text().isEmpty())
            out += cell->text() + QLatin1Char(';');
    }
    return out;
}

void CPathListEditer::setPaths(const QString &paths)
{
    // Skipping empty parts keeps the closing semicolon from adding a blank row: "a;;b;" gives two
    // rows.
    const QStringList parts = paths.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Clears the old cells first, because setRowCount alone would keep those in the rows that
    // remain.
    ui->m_pathList->clear();
    ui->m_pathList->setColumnCount(1);
    ui->m_pathList->setRowCount(parts.size());
    for (int row = 0; row < parts.size(); ++row)
        ui->m_pathList->setItem(row, 0, new QTableWidgetItem(parts.at(row)));
}

void CPathListEditer::on_m_btnPlus_clicked()
{
    const QString folder = Chooser()(this, CInitLanguage::Translate(QStringLiteral("Preview Directory")),
                                     QDir::currentPath());
    if (folder.isEmpty())
        return;
    // The new folder goes above the current row, or to the top when there is none (-1). With row 1
    // current in "a", "b", adding "c" gives "a", "c", "b".
    int row = ui->m_pathList->currentRow();
    if (row < 0)
        row = 0;
    ui->m_pathList->insertRow(row);
    ui->m_pathList->setItem(row, 0, new QTableWidgetItem(folder));
}

void CPathListEditer::on_m_btnDiv_clicked()
{
    const int row = ui->m_pathList->currentRow();
    // Without a current row the index is -1 and nothing is removed.
    if (row >= 0)
        ui->m_pathList->removeRow(row);
}

void CPathListEditer::on_m_btnOK_clicked()
{
    accept();
}

void CPathListEditer::on_m_btnCancle_clicked()
{
    reject();
}
