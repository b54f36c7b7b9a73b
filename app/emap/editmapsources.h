#ifndef EDITMAPSOURCES_H
#define EDITMAPSOURCES_H

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The add-picture dialog: a picked picture, its name and description. OK
// copies the picture into the user's maps folder (a file of that name already
// there is kept) and leaves m_picture holding the file name alone.
class CEditMapSources : public QDialog
{
    Q_OBJECT

public:
    explicit CEditMapSources(QWidget *parent = nullptr);

    QString m_picture;
    QString m_name;
    QString m_description;

    QLineEdit *pathEdit() const { return m_filepath; }
    QLineEdit *nameEdit() const { return m_mapName; }
    QPlainTextEdit *descriptionEdit() const { return m_descriptionEdit; }

public slots:
    void on_ok_clicked();
    void on_cancel_clicked();
    void on_browse_clicked();

private:
    QLineEdit *m_filepath;
    QLineEdit *m_mapName;
    QPlainTextEdit *m_descriptionEdit;
};

#endif
