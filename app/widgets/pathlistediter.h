#ifndef PATHLISTEDITER_H
#define PATHLISTEDITER_H

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QGridLayout;
class QTableWidget;
class QToolButton;

// A small dialog that edits a list of folders, kept as "a;b;" text.
class CPathListEditer : public QDialog
{
    Q_OBJECT

public:
    // Asks for a folder: (parent, title, starting folder) -> the folder, or
    // "" when none was chosen.
    using DirectoryChooser = std::function<QString(QWidget *, const QString &, const QString &)>;

    explicit CPathListEditer(QWidget *parent = nullptr);
    ~CPathListEditer() override;

    // The non-empty rows, top to bottom, each followed by ";".
    QString paths() const;
    void setPaths(const QString &paths);

    QTableWidget *pathList() const;

    // Replaces the folder chooser (a null one restores the standard dialog).
    static void SetDirectoryChooser(DirectoryChooser chooser);

private slots:
    void on_m_btnPlus_clicked();
    void on_m_btnDiv_clicked();
    void on_m_btnOK_clicked();
    void on_m_btnCancle_clicked();

private:
    struct Form
    {
        QGridLayout *gridLayout;
        QTableWidget *m_pathList;
        QToolButton *m_btnPlus;
        QToolButton *m_btnDiv;
        QFrame *line;
        QToolButton *m_btnOK;
        QToolButton *m_btnCancle;
    };

    void setupForm();

    Form *ui;
};

#endif
