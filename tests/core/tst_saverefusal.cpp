// The one rule every store's save asks before it replaces a file: a file the running user may not write (its
// mode, its owner, its group, an ACL; for root the owner's write bit) is read-only for him, whatever its folder
// lets a rename do. Judged as root and, in a child, as an ordinary user, on files in a folder everyone may write.
#include "../ordinaryuser.h"
#include "core/saverefusal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TstSaveRefusal : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    // A file of the owner with the mode in a folder everyone may write (and the temporary folder passable), with
    // an ACL entry for nobody when acl is not "none".
    QString MakeFile(const QString &owner, int mode, const QString &acl)
    {
        const QString folder = m_dir.filePath(QStringLiteral("shared%1").arg(++m_files));
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) != 0
            || ::chmod(QFile::encodeName(folder).constData(), 01777) != 0)
            return QString();
        const QString path = folder + QStringLiteral("/Config.ini");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("[Basic]\nLanguage=English\n") <= 0)
            return QString();
        file.close();
        const bool nobodys = owner == QLatin1String("nobody");
        const gid_t group = owner == QLatin1String("root, group nogroup") ? OrdinaryUser::kGid : gid_t(-1);
        if (!OrdinaryUser::Own(path, nobodys ? OrdinaryUser::kUid : 0, nobodys ? OrdinaryUser::kGid : group)
            || ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) != 0)
            return QString();
        if (acl != QLatin1String("none")) {
            const int error =
                OrdinaryUser::SetUserAcl(path, OrdinaryUser::kUid, acl == QLatin1String("nobody may write") ? 6 : 4);
            if (error == EOPNOTSUPP)
                m_noAcl = true;
            if (error)
                return QString();
        }
        return path;
    }
    bool m_noAcl = false;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readOnlyForTheUser_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("acl");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("root: root's 0644") << false << "root" << 0644 << "none" << false;
        QTest::newRow("root: root's 0444") << false << "root" << 0444 << "none" << true;
        QTest::newRow("root: nobody's 0644") << false << "nobody" << 0644 << "none" << false;
        QTest::newRow("root: root's 0666, an ACL denying nobody") << false << "root" << 0666 << "nobody may read" << false;
        QTest::newRow("nobody: its own 0644") << true << "nobody" << 0644 << "none" << false;
        QTest::newRow("nobody: its own 0444") << true << "nobody" << 0444 << "none" << true;
        QTest::newRow("nobody: root's 0644") << true << "root" << 0644 << "none" << true;
        QTest::newRow("nobody: root's 0600") << true << "root" << 0600 << "none" << true;
        QTest::newRow("nobody: root's 0666") << true << "root" << 0666 << "none" << false;
        QTest::newRow("nobody: root's 0664, its group") << true << "root, group nogroup" << 0664 << "none" << false;
        QTest::newRow("nobody: root's 0666, an ACL denying it") << true << "root" << 0666 << "nobody may read" << true;
        QTest::newRow("nobody: root's 0644, an ACL letting it write") << true << "root" << 0644 << "nobody may write"
                                                                      << false;
    }

    void readOnlyForTheUser()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, owner);
        QFETCH(int, mode);
        QFETCH(QString, acl);
        QFETCH(bool, readOnly);
        const QByteArray why = OrdinaryUser::WhyNot();
        if (!why.isEmpty())
            QSKIP(why.constData());
        m_noAcl = false;
        const QString path = MakeFile(owner, mode, acl);
        if (path.isEmpty() && m_noAcl)
            QSKIP("the file system of the test's folder has no ACLs");
        QVERIFY2(!path.isEmpty(), std::strerror(errno));
        const std::string target = QFile::encodeName(path).toStdString();
        if (!asNobody) {
            QCOMPARE(FileReadOnlyForUser(target), readOnly);
            return;
        }
        bool ran = false;
        const QByteArray found = OrdinaryUser::Run(
            [&target]() { return QByteArray(FileReadOnlyForUser(target) ? "read-only" : "writable"); }, &ran);
        QVERIFY2(ran, found.constData());
        QCOMPARE(found, QByteArray(readOnly ? "read-only" : "writable"));
    }

    // What is no regular file (none at all, a folder) is not one a save leaves alone: the save tells its own error.
    void notAFileToLeave()
    {
        QCOMPARE(FileReadOnlyForUser(std::string()), false);
        QCOMPARE(FileReadOnlyForUser(QFile::encodeName(m_dir.filePath(QStringLiteral("none"))).toStdString()), false);
        QCOMPARE(FileReadOnlyForUser(QFile::encodeName(m_dir.path()).toStdString()), false);
    }
};

QTEST_GUILESS_MAIN(TstSaveRefusal)
#include "tst_saverefusal.moc"
