// A run folder whose SDK list names copies of the journaling fake play library under several factory codes, and
// adapters (not present) that map their streams onto them. The media path looks play libraries up in it.
#pragma once

#include "mediasdk.h"
#include "playsdkinterface.h"
#include "sdkmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <memory>

// Construct it before the code under test asks for a play library, and keep it alive for as long
// as that code may use one, because it installs itself as the global media SDK manager.
class CFakePlayFixture
{
public:
    // Play libraries by factory code; adapter 1 decodes on 7, adapter 2 on 4, adapter 8 on 9.
    explicit CFakePlayFixture(const QList<int> &playFacs = {0, 3, 4, 7, 9, 11})
    {
        QDir base(m_dir.path());
        base.mkpath("SDK");
        QString plays;
        for (int fac : playFacs) {
            const QString folder = QStringLiteral("P%1").arg(fac);
            base.mkpath("SDK/" + folder);
            // Each code gets its own copy of the file. Loading one file twice would give the same
            // module, and the codes would then share one journal and one failure list.
            QFile::copy(FAKE_PLAYLIB_FULL, base.filePath("SDK/" + folder + "/libPlay.so"));
            // For code 7 this gives path P7/libPlay.so, fac 7 and Dirpath P7. Both %1 places are
            // filled by the one folder argument.
            plays += QStringLiteral("<PlaySDKName path=\"%1/libPlay.so\" fac=\"%2\" Dirpath=\"%1\"/>").arg(folder).arg(fac);
        }
        const QString adapters = QStringLiteral(
            "<NetSDKName path=\"A1/libA.so\" fac=\"1\" Dirpath=\"A1\" Info=\"One\" decode=\"7\"/>"
            "<NetSDKName path=\"A2/libA.so\" fac=\"2\" Dirpath=\"A2\" Info=\"Two\" decode=\"4\"/>"
            "<NetSDKName path=\"A8/libA.so\" fac=\"8\" Dirpath=\"A8\" Info=\"Eight\" decode=\"9\"/>");
        const QString xml = QStringLiteral("<NetSDK><Total Number=\"3\">%1</Total></NetSDK>"
                                           "<PlaySDK><Total Number=\"%2\">%3</Total></PlaySDK>")
                                .arg(adapters)
                                .arg(playFacs.size())
                                .arg(plays);
        QFile f(base.filePath("SDK/SDKInfo.xml"));
        f.open(QIODevice::WriteOnly);
        f.write(xml.toUtf8());
        f.close();
        // The current folder belongs to the whole process, so it is saved here and put back after
        // loading.
        const QString cwd = QDir::currentPath();
        m_manager = std::make_unique<CSdkManager>(m_dir.path());
        // The adapter libraries named in the list do not exist, so load errors are expected. The
        // empty prompt keeps them quiet.
        m_manager->SetLoadErrorPrompt([] {});
        m_manager->LoadAll();
        QDir::setCurrent(cwd);
        SetMediaSdkManager(m_manager.get());
        for (int fac : playFacs)
            Journal(fac);  // start empty
    }
    // The global pointer is cleared first, while the manager still exists; the members are
    // destroyed after this body.
    ~CFakePlayFixture() { SetMediaSdkManager(nullptr); }

    CSdkManager *Manager() const { return m_manager.get(); }

    void *Symbol(int fac, const char *name) const
    {
        CPlaySdkInterface *sdk = m_manager->GetPlaySdk(fac);
        // Gives null for an unknown code or a missing export, and the helpers below then do
        // nothing or return an empty list.
        return sdk ? dlsym(sdk->GetModule(), name) : nullptr;
    }
    // The calls play library fac journaled since the last look.
    QStringList Journal(int fac) const
    {
        auto take = reinterpret_cast<int (*)(char *, int)>(Symbol(fac, "FakePlay_TakeJournal"));
        if (!take)
            return {};
        // The first call passes no buffer, so it returns the length and leaves the journal as it
        // is. The extra byte holds the terminator, and the second call copies the text and empties
        // the journal.
        QByteArray buffer(take(nullptr, 0) + 1, '\0');
        take(buffer.data(), buffer.size());
        return QString::fromUtf8(buffer.constData()).split('\n', Qt::SkipEmptyParts);
    }
    // Names are comma-separated and lack the PlayApi_ prefix, such as "OpenStreamEx,StartPlay".
    // Each call replaces the earlier list, so an empty string makes all calls succeed again.
    void SetFailing(int fac, const char *names) const
    {
        if (auto set = reinterpret_cast<void (*)(const char *)>(Symbol(fac, "FakePlay_SetFailing")))
            set(names);
    }
    // The stream's callback runs on the calling thread, before this returns.
    void Deliver(int fac, int port, const QByteArray &frame, int size, int width, int height) const
    {
        if (auto deliver =
                reinterpret_cast<void (*)(int, const char *, int, int, int)>(Symbol(fac, "FakePlay_Deliver")))
            deliver(port, frame.constData(), size, width, height);
    }

    // Must give the same text as Ptr in the fake library, "@" with lower-case hex or "0" for null,
    // because tests compare it with journal lines.
    static QString Ptr(const void *p)
    {
        return p ? QStringLiteral("@%1").arg(quintptr(p), 0, 16) : QStringLiteral("0");
    }

private:
    // Declared before the manager so that it is destroyed after it: the folder stays on disk until
    // the manager is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_manager;
};
