#ifndef STOREFIXTURE_H
#define STOREFIXTURE_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A data.xml of "admin": groups 0 { 1 }, devices 3 (group 1) and 5 (group 0).
static const char kStoreAdminData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"6\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord=\"pw3\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"5\" bIp=\"0\" MAC=\"\" DevName=\"Yard\" Adress=\"127.0.0.5\" Port=\"8000\" UserName=\"\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"2\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
    "    </Org>\n"
    "</OrgInfo>\n";

// Small files of the XML store tests, written into a temporary folder.
class StoreFixture
{
public:
    // Writes text to a new file of that name in a folder of its own.
    QString write(const QByteArray &text, const QString &name)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1/").arg(++m_files) + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return path;
    }
    // A path in a folder of its own where nothing exists yet.
    QString fresh(const QString &name)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1/").arg(++m_files) + name);
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray bytes(const QString &path) { return path.toUtf8(); }

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

// Builds a broken-file path for a table row: "<missing>" is a path where no
// file is, "<folder>" a folder under the file's name, anything else the text.
inline QString BrokenFile(StoreFixture &fx, const QByteArray &content, const QString &name)
{
    if (content == "<missing>")
        return fx.fresh(name);
    if (content == "<folder>") {
        const QString path = fx.fresh(name);
        QDir().mkpath(path);
        return path;
    }
    return fx.write(content, name);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString &path)
{
    return StoreFixture::read(path);
}

// Writes the bytes as the whole file, making its folder first.
inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The files beside the path named as it is followed by the suffix (a
// wildcard pattern: ".bad-*" for files set aside, ".*" for every kept copy).
inline QStringList FilesBeside(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    QStringList names;
    for (const QString &name : info.dir().entryList({info.fileName() + suffix}, QDir::Files))
        names << info.dir().filePath(name);
    return names;
}

#endif
