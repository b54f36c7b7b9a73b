/*
 * Declares a Qt Test class that works a CSystemManagePage through its named child widgets, over
 * settings kept in a temporary folder. Qt Test runs initTestCase once, and init and cleanup around
 * each test and each data row. A slot ending in _data supplies the rows for the slot of the same
 * name. The private helpers find and press widgets and read back single values from the user's or
 * the global Config.ini.
 */
#ifndef SYSTEMMANAGEPAGEFIXTURE_H
#define SYSTEMMANAGEPAGEFIXTURE_H

// The system page's test: one class, its page tests and its stored-settings tests in two files.

#include "autostart.h"
#include "lockfolder.h"
#include "core/appcontext.h"
#include "core/inifile.h"
#include "core/initlanguage.h"
#include "core/textcrypt.h"
#include "data/configfile.h"
#include "data/datamanager.h"
#include "data/storedfile.h"
#include "diskspace.h"
#include "hub/ddnssettings.h"
#include "settings/systemmanagepage.h"
#include "users/logindialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

// Run folder: <tmp>/bin (program), <tmp>/User (global Config.ini),
// <tmp>/Language (two language files), <tmp>/u (the user's Config.ini).
class TstSystemManagePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void absentAndOutOfRangeValues_data();
    void absentAndOutOfRangeValues();
    void unchangedOkAsksNothing_data();
    void unchangedOkAsksNothing();
    void restartPrompt_data();
    void restartPrompt();
    void declinedChangesAtTheNextOk();
    void backupQuestion_data();
    void backupQuestion();
    void folderChooser();
    void clockCheckOffKeepsWeekdays();
    void checkTimeTakesTypedDigits_data();
    void checkTimeTakesTypedDigits();
    void wheelScrollsThePage_data();
    void wheelScrollsThePage();
    void driveDisplay();
    void changeAndRestartSaveNothing();
    void passwordsStayPrivate();
    void failedSaveAsksNothingElse();
    void unreadableSettingsAreSetAsideOrReported();
    void unusableAddressIsRefused_data();
    void unusableAddressIsRefused();
    void skippedLinesAreNoSaveFailure_data();
    void skippedLinesAreNoSaveFailure();
    void damagedSinceTheLoadNamesWhatBlocksTheSave_data();
    void damagedSinceTheLoadNamesWhatBlocksTheSave();
    void damagedLoginSectionKeepsTheAdministrator_data();
    void damagedLoginSectionKeepsTheAdministrator();
    void nonAsciiSettingsThroughLoginOkAndNextStart_data();
    void nonAsciiSettingsThroughLoginOkAndNextStart();
    void handEditedTitleThroughSystemOk_data();
    void handEditedTitleThroughSystemOk();
    void aDiskThatFillsDuringTheSaveIsTold();
    void loginBoxChoiceHoldsThroughSystemOk_data();
    void loginBoxChoiceHoldsThroughSystemOk();

private:
    void writeConfig(const QString &file, const QMap<QString, QVariant> &values);
    void load();
    // Searches the whole tree below the page and gives null when no child has both this object
    // name and type T, so a renamed widget shows up here. The page must exist first.
    template <typename T> T *child(const char *name) { return m_page->findChild<T *>(QString::fromLatin1(name)); }
    // Works for every kind of button, check boxes and radio buttons included. A disabled button
    // ignores the click, so nothing changes then.
    void press(const char *button) { child<QAbstractButton>(button)->click(); }
    // A missing key and an empty value both give an empty string. So does a value with an unquoted
    // comma, such as a,b, which QSettings reads as a list.
    QString userValue(const QString &key) { return QSettings(m_dir->path() + "/u/Config.ini", QSettings::IniFormat).value(key).toString(); }
    QString globalValue(const QString &key) { return QSettings(m_dir->path() + "/User/Config.ini", QSettings::IniFormat).value(key).toString(); }

    // Declared before the page, so it is destroyed after it and the folder outlasts the page that
    // uses it.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<CSystemManagePage> m_page;
    QStringList m_prompts;
    QList<int> m_answers; // taken from the front; OK when empty
    QList<bool> m_restarts;
};

#endif
