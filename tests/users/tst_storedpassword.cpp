/*
 * Checks ReadStoredPassword on small user files in a temporary directory. Each data row gives a
 * password attribute, userInfo wraps it in a Userinfo element on disk, and the reader's result is
 * compared with the plain text. Input that yields no password must give an empty string, not an
 * error.
 */
#include "storedpassword.h"
#include "textcrypt.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestStoredPassword : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString userInfo(const QByteArray &passwordAttribute)
    {
        // Numbers the files u1.xml, u2.xml and so on, so no row reads what an earlier one wrote.
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("u%1.xml").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"\" "
                + passwordAttribute + " UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n");
        // Leaving the function destroys f, which flushes and closes it before the caller reads the
        // path.
        return path;
    }

private slots:
    void readsAndDeciphers_data()
    {
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<QString>("expected");
        char hex[256] = {};
        EncryptText("s3cret \xe5\xaf\x86", hex, sizeof(hex));
        QTest::newRow("enciphered") << (QByteArray("UserPassword=\"") + hex + '"')
                                    << QString::fromUtf8("s3cret \xe5\xaf\x86");
        QTest::newRow("empty password") << QByteArray("UserPassword=\"CBEEECD000105EA6\"") << QString();
        QTest::newRow("not hex: only the empty password matches") << QByteArray("UserPassword=\"plain\"") << QString();
        QTest::newRow("no attribute") << QByteArray() << QString();
    }
    void readsAndDeciphers()
    {
        QFETCH(QByteArray, attribute);
        QFETCH(QString, expected);
        QCOMPARE(ReadStoredPassword(userInfo(attribute)), expected);
    }

    void unreadableFiles()
    {
        QCOMPARE(ReadStoredPassword(m_dir.filePath(QStringLiteral("missing.xml"))), QString());
        const QString folder = m_dir.filePath(QStringLiteral("folder.xml"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(ReadStoredPassword(folder), QString());
        QFile broken(m_dir.filePath(QStringLiteral("broken.xml")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The attribute is complete but the element is never closed; a plain text search would
        // find a value here, yet the result must be empty.
        broken.write("<Userinfo UserPassword=\"782BAAE56992E5FD\"");
        broken.close();
        QCOMPARE(ReadStoredPassword(broken.fileName()), QString());
    }
};

QTEST_GUILESS_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
