/*
 * Builds a small program folder on disk and points the process-wide CAppContext and CDataManager
 * at it, so that the emap tests run on known devices. setUp() writes the files first and loads the
 * groups and devices from them last; its result tells whether that worked. Map pictures and
 * map.info are left to the test, which adds them with makePicture() and writeFile(). tearDown()
 * must run while the fixture still exists, since the temporary folder goes with it.
 */
#ifndef EMAPFIXTURE_H
#define EMAPFIXTURE_H

#include "core/appcontext.h"
#include "data/datamanager.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A program folder and a logged-in user of its own, in a temporary folder:
// <root>/bin, <root>/Resources/icons (only the remove-button picture, drawn
// here in a colour no hot spot uses) and <root>/User/admin with two devices:
// 3 "Gate" and 5, which has no name, at 127.0.0.5. No language file is loaded.
class EmapFixture
{
public:
    static constexpr QRgb kCloseColour = 0xffff00ff;

    bool setUp()
    {
        // A temporary folder that could not be made has an empty path, which QDir would take as
        // the current directory and fill with these files.
        if (!m_root.isValid())
            return false;
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("Resources/icons"));
        writeFile(root.filePath(QStringLiteral("Resources/icons/IconSetting.Conf")),
                  "[MainWnd]\nclose_white=close.png\n");
        QImage close(16, 16, QImage::Format_ARGB32);
        close.fill(QColor::fromRgba(kCloseColour));
        if (!close.save(root.filePath(QStringLiteral("Resources/icons/close.png"))))
            return false;
        CAppContext::SetProgramFolder(root.filePath(QStringLiteral("bin")));

        writeFile(userFolder() + QStringLiteral("/data.xml"),
                  "<GlobalID ID=\"6\" />\n"
                  "<DeviceInfo>\n"
                  "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"\" "
                  "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
                  "    <Device ID=\"5\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.5\" Port=\"8000\" UserName=\"\" "
                  "PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"1\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
                  "</DeviceInfo>\n"
                  "<OrgInfo>\n"
                  "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
                  "</OrgInfo>\n");
        // Stands in for a login: the user's name and folder are set by hand, and before the two
        // loads, which need to know whose data to read.
        CDataManager *data = CDataManager::GetInstance();
        data->m_userName = QStringLiteral("admin");
        data->m_userFolder = userFolder();
        data->LoadGroups();
        data->LoadDevices();
        return data->DeviceCount() == 2;
    }

    // Both objects outlive a fixture unless released here, and would carry one test's devices and
    // folders into the next.
    void tearDown()
    {
        CDataManager::ReleaseInstance();
        CAppContext::ReleaseInstance();
    }

    QString userFolder() const { return m_root.path() + QStringLiteral("/User/admin"); }
    QString mapsFolder() const { return userFolder() + QStringLiteral("/maps"); }

    // A picture of the given size in the maps folder.
    bool makePicture(const QString &name, int w, int h) const
    {
        // The folder is made on demand, since QImage::save() does not create one. The format is
        // PNG whatever ending the name has.
        QDir().mkpath(mapsFolder());
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(40, 90, 60));
        return img.save(mapsFolder() + QLatin1Char('/') + name, "PNG");
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    // A file that cannot be opened reads as empty, so the caller cannot tell it from an empty
    // file.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_root;
};

#endif
