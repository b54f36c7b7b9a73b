#include "userfiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace UserFiles;

// The run folder's step exactly as the build defines it (target runfolder), built by CMake into a run folder of
// the test's own: what the user set under User/ survives every build byte for byte, what is missing there comes
// back from the defaults, and the program's own files are still refreshed.
class TestRunFolder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Run() const { return m_dir.filePath(QStringLiteral("run")); }
    QString User(const QString &name) const { return Run() + QStringLiteral("/User/") + name; }

    // One build of the step; an empty text when it went well, else what CMake printed.
    QByteArray Assemble() const
    {
        QByteArray output;
        const int code = UserFiles::Run(QStringLiteral(ORV3_CMAKE),
                                        {QStringLiteral("--build"), m_dir.filePath(QStringLiteral("build")),
                                         QStringLiteral("--target"), QStringLiteral("runfolder")},
                                        &output);
        return code == 0 ? QByteArray() : "cmake --build: " + QByteArray::number(code) + "\n" + output;
    }

    static QFileDevice::Permissions OwnerOnly()
    {
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QByteArray project = "cmake_minimum_required(VERSION 3.16)\nproject(runfolder NONE)\n"
                                   "set(ORV3_RUN_DIR \"" + Run().toUtf8() + "\")\n"
                                   "set(ORV3_BIN_DIR \"" + Run().toUtf8() + "/bin\")\n"
                                   "include(\"" + Dist().toUtf8() + "/runfolder.cmake\")\n";
        QVERIFY(Write(m_dir.filePath(QStringLiteral("project/CMakeLists.txt")), project));
        QByteArray output;
        const int code = UserFiles::Run(QStringLiteral(ORV3_CMAKE),
                                        {QStringLiteral("-S"), m_dir.filePath(QStringLiteral("project")),
                                         QStringLiteral("-B"), m_dir.filePath(QStringLiteral("build")),
                                         QStringLiteral("-G"), QStringLiteral(ORV3_CMAKE_GENERATOR)},
                                        &output);
        QVERIFY2(code == 0, output.constData());
    }

    // A fresh machine: every default file in place, the user's folders and files owner-only.
    void firstBuildPutsTheDefaults()
    {
        const QByteArray failed = Assemble();
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QStringList names = DefaultUserFiles();
        QVERIFY(names.contains(QStringLiteral("admin/userinfo.xml")));
        for (const QString &name : names) {
            QCOMPARE(Read(User(name)), Read(Dist() + QStringLiteral("/User/") + name));
            QCOMPARE(QFileInfo(User(name)).permissions(), OwnerOnly());
        }
        QCOMPARE(QFileInfo(Run() + QStringLiteral("/User/admin")).permissions(),
                 OwnerOnly() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        QVERIFY(QFileInfo::exists(Run() + QStringLiteral("/Language/English.ini")));
        QVERIFY(QFileInfo::exists(Run() + QStringLiteral("/bin/SDK/SDKInfo.xml")));
    }

    // What a user set between two builds, as the program saves it; a file that does not load is his too.
    void userFilesSurviveABuild_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("administrator's password") << "admin/userinfo.xml"
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                          "UserPhone=\"\" UserPassword=\"5D1E0B7A93C2F468\" UserID=\"1\" UserType=\"1\" "
                          "UserPower=\"255\" />\n");
        QTest::newRow("title, language, automatic log-in, code page") << "Config.ini"
            << QByteArray("[Basic]\nTitle=Gatehouse \xe9\x97\xa8\xe5\x8d\xab\nLanguage=English\nCodePage=CP950\n\n"
                          "[Login]\nUser=admin\nRemeberPW=true\nAutoLogin=true\nPW=5D1E0B7A93C2F468\n");
        QTest::newRow("restored panes, alarm settings") << "admin/Config.ini"
            << QByteArray("[Basic]\nStartRecordPlan=false\nRecoverPreview=true\n\n[Alarm]\nSound=true\n"
                          "PopDialog=true\nWindowsCount=4\n");
        QTest::newRow("pane layout") << "admin/preview.xml"
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n    <monitor ScreenNumber=\"9\" "
                          "bProj=\"0\" ProjName=\"\">\n        <Wnd WndNo=\"4\" RealPlayType=\"0\" DevID=\"7\" "
                          "ChannelNo=\"2\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n"
                          "    </monitor>\n</preview>\n");
        QTest::newRow("a password file cut short") << "admin/userinfo.xml"
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"adm");
        QTest::newRow("an empty settings file") << "Config.ini" << QByteArray("");
    }

    void userFilesSurviveABuild()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(Write(User(name), bytes));
        const QByteArray failed = Assemble();
        QVERIFY2(failed.isEmpty(), failed.constData());
        QCOMPARE(Read(User(name)), bytes);
        QCOMPARE(QFileInfo(User(name)).permissions(), OwnerOnly());
        // Nothing is left beside it.
        QCOMPARE(QDir(QFileInfo(User(name)).path()).entryList({QStringLiteral("*part*")}, QDir::Files),
                 QStringList());
    }

    // A default file the user's folder lacks (a new one, or one he removed) is put back; a whole folder too.
    void missingDefaultsComeBack_data()
    {
        QTest::addColumn<QString>("removed"); // under User/
        QTest::newRow("administrator's password file") << "admin/userinfo.xml";
        QTest::newRow("administrator's settings") << "admin/Config.ini";
        QTest::newRow("administrator's folder") << "admin";
        QTest::newRow("the whole user folder") << "";
    }

    void missingDefaultsComeBack()
    {
        QFETCH(QString, removed);
        const QString path = User(removed);
        if (QFileInfo(path).isDir())
            QVERIFY(QDir(path).removeRecursively());
        else
            QVERIFY(QFile::remove(path));
        // The user's own file beside the removed one stays.
        const QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview />\n";
        if (!removed.isEmpty() && removed != QLatin1String("admin"))
            QVERIFY(Write(User(QStringLiteral("admin/preview.xml")), layout));
        const QByteArray failed = Assemble();
        QVERIFY2(failed.isEmpty(), failed.constData());
        for (const QString &name : DefaultUserFiles()) {
            if (!name.startsWith(removed))
                continue;
            QCOMPARE(Read(User(name)), Read(Dist() + QStringLiteral("/User/") + name));
            QCOMPARE(QFileInfo(User(name)).permissions(), OwnerOnly());
        }
        if (!removed.isEmpty() && removed != QLatin1String("admin"))
            QCOMPARE(Read(User(QStringLiteral("admin/preview.xml"))), layout);
    }

    // The language file, skin and program folder's files are the program's: a build brings them up to date.
    void programFilesAreRefreshed_data()
    {
        QTest::addColumn<QString>("name"); // under the run folder and dist/
        QTest::newRow("language") << "Language/English.ini";
        QTest::newRow("adapter list") << "bin/SDK/SDKInfo.xml";
    }

    void programFilesAreRefreshed()
    {
        QFETCH(QString, name);
        QVERIFY(Write(Run() + QLatin1Char('/') + name, "left from an older build\n"));
        const QByteArray failed = Assemble();
        QVERIFY2(failed.isEmpty(), failed.constData());
        QCOMPARE(Read(Run() + QLatin1Char('/') + name), Read(Dist() + QLatin1Char('/') + name));
    }
};

QTEST_GUILESS_MAIN(TestRunFolder)
#include "tst_runfolder.moc"
