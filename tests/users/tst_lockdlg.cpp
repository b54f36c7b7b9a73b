/*
 * Checks that the screen lock opens for the stored password of the logged-in user and withstands
 * wrong passwords, Escape, closing and Cancel. setStoredPassword() writes the record and then logs
 * in, in that order, so that the new password is the one in force. The dialog's result() tells the
 * outcome: it stays at Rejected, the value 0 a new QDialog has, until the right password is
 * accepted.
 */
#include "datamanager.h"
#include "lockdlg.h"
#include "userfixture.h"

#include <QFrame>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

// The screen lock against the logged-in user's stored password.
class tst_LockDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formHasNoWayOutButOk();
    void typedPassword_data();
    void typedPassword();
    void escapeAndCloseKeepTheLock();

private:
    void setStoredPassword(const QByteArray &plain)
    {
        // A QVERIFY that fails here returns from this helper, not from the test that called it;
        // the failure is still recorded.
        QVERIFY(m_fx.Write("User/admin/userinfo.xml", CUserFixture::UserInfo("admin", 1, plain)));
        m_fx.LogIn("admin");
    }
    CUserFixture m_fx;
};

void tst_LockDlg::initTestCase()
{
    m_fx.Start();
}

void tst_LockDlg::init()
{
    QVERIFY(m_fx.Reset());
}

void tst_LockDlg::cleanup()
{
    CDataManager::ReleaseInstance();
}

void tst_LockDlg::formHasNoWayOutButOk()
{
    LockDlg lock;
    lock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lock));
    QCOMPARE(lock.objectName(), QString("LockDlg"));
    QCOMPARE(lock.windowTitle(), QString("CDigiChannel"));
    QVERIFY(lock.findChild<QToolButton *>("m_OKBtn")->isVisible());
    QVERIFY(!lock.findChild<QToolButton *>("m_CancelBtn")->isVisible());
    QToolButton *close = lock.findChild<QFrame *>("titlebar")->findChild<QToolButton *>();
    QVERIFY(close);
    QVERIFY(!close->isVisible());
    QLineEdit *input = lock.findChild<QLineEdit *>("Edit_Input");
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    QCOMPARE(input->maxLength(), 32);
    // The height is fixed at 148 while the width may run from 425 to 525.
    QCOMPARE(lock.minimumSize(), QSize(425, 148));
    QCOMPARE(lock.maximumSize(), QSize(525, 148));
}

void tst_LockDlg::typedPassword_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("unlocks");
    const QByteArray longest(32, 'k');
    QTest::newRow("right") << QByteArray("s3cret") << "s3cret" << true;
    QTest::newRow("wrong") << QByteArray("s3cret") << "secret" << false;
    QTest::newRow("case differs") << QByteArray("s3cret") << "S3CRET" << false;
    QTest::newRow("empty password") << QByteArray() << "" << true;
    QTest::newRow("32 characters") << longest << QString(longest) << true;
    // A prefix must not pass: 31 matching characters out of 32 are refused.
    QTest::newRow("31 of 32 characters") << longest << QString(longest.left(31)) << false;
}

void tst_LockDlg::typedPassword()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(bool, unlocks);
    setStoredPassword(stored);
    LockDlg lock;
    lock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lock));
    QLineEdit *input = lock.findChild<QLineEdit *>("Edit_Input");
    input->setFocus();
    QTest::keyClicks(input, typed);
    // Makes sure every key arrived, the 32nd included, before Return puts the text to the test.
    QCOMPARE(input->text(), typed);
    CTipCapture tips;
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(tips.Tips(), unlocks ? QStringList() : QStringList{"Tip.The password error!"});
    QCOMPARE(lock.isVisible(), !unlocks);
    QCOMPARE(lock.result(), unlocks ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (!unlocks) {
        QCOMPARE(input->text(), typed); // left for the operator to correct
        // The OK button checks the same way.
        input->setText(QString(stored));
        QTest::mouseClick(lock.findChild<QToolButton *>("m_OKBtn"), Qt::LeftButton);
        QVERIFY(!lock.isVisible());
    }
}

void tst_LockDlg::escapeAndCloseKeepTheLock()
{
    setStoredPassword("s3cret");
    LockDlg lock;
    lock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lock));
    QTest::keyClick(&lock, Qt::Key_Escape);
    QVERIFY(lock.isVisible());
    // QWidget::close() returns false when the close event was ignored, so the lock has to refuse
    // the event and not merely show itself again.
    QVERIFY(!lock.close());
    QVERIFY(lock.isVisible());
    // Cancel is hidden, so its slot is called directly to show that it has no effect either.
    lock.onCancelClicked();
    QVERIFY(lock.isVisible());
    QCOMPARE(lock.result(), int(QDialog::Rejected));
}

QTEST_MAIN(tst_LockDlg)
#include "tst_lockdlg.moc"
