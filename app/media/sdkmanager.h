#ifndef SDKMANAGER_H
#define SDKMANAGER_H

#include "sdkinforeader.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class CNetSdkInterface;
class CPlaySdkInterface;

// The process-wide list of loaded adapters and play libraries by factory code. Built before main (it reads
// SDK/SDKInfo.xml below the current folder); the main window calls LoadAll once while it is built. After that the
// maps and the decode table are only read, from every thread, without a lock. The two iteration cursors are shared:
// one iteration of a kind at a time.
class CSdkManager : public CSdkInfoReader
{
public:
    static CSdkManager *GetInstance();
    static void ReleaseInstance() {}  // the manager lives until the process ends

    // baseFolder: the program's folder; the list is baseFolder/SDK/SDKInfo.xml.
    explicit CSdkManager(const QString &baseFolder);
    ~CSdkManager() override;
    CSdkManager(const CSdkManager &) = delete;
    CSdkManager &operator=(const CSdkManager &) = delete;

    // Loads and initialises every adapter (each with its own folder current), then every play library, and makes
    // the base folder current again. Shows the load-error prompt once when an entry of the list was skipped.
    void LoadAll();

    CNetSdkInterface *GetNetSdk(int fac) const;
    CPlaySdkInterface *GetPlaySdk(int fac) const;
    // The play library that decodes adapter fac's streams, -1 when none is named.
    int GetDecodeFac(int fac) const;
    CNetSdkInterface *FirstNetSdk();
    CNetSdkInterface *NextNetSdk();
    // Every loaded adapter, without the shared cursor.
    std::vector<CNetSdkInterface *> NetSdks() const;
    CPlaySdkInterface *FirstPlaySdk();
    CPlaySdkInterface *NextPlaySdk();
    int GetNetSdkCount() const { return int(m_netSdks.size()); }
    bool IsNetSdkLoaded(int fac) const { return m_netSdks.count(fac) != 0; }
    bool IsPlaySdkLoaded(int fac) const { return m_playSdks.count(fac) != 0; }

    QString GetBaseFolder() const { return m_baseFolder; }
    QString GetSdkFolder() const { return m_sdkFolder; }

    // The load-error prompt (a modal tip with LoadErrorTitle and LoadErrorText). Set by the main window before
    // LoadAll; without one the message goes to the debug output.
    void SetLoadErrorPrompt(std::function<void()> prompt) { m_prompt = std::move(prompt); }
    static QString LoadErrorTitle();
    static QString LoadErrorText();

private:
    void LoadNetSdks();
    void LoadPlaySdks();

    std::map<int, CNetSdkInterface *> m_netSdks;
    std::map<int, CNetSdkInterface *>::const_iterator m_netCursor;
    std::map<int, CPlaySdkInterface *> m_playSdks;
    std::map<int, CPlaySdkInterface *>::const_iterator m_playCursor;
    QString m_sdkFolder;
    QString m_baseFolder;
    int m_decodeTable[SDK_DECODE_TABLE_SIZE];
    std::function<void()> m_prompt;
    bool m_promptShown = false;
};

#endif
