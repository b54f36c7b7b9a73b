#ifndef PLAYBACKDLGFIXTURE_H
#define PLAYBACKDLGFIXTURE_H

// What the playback window's tests without devices share: a store of devices 1 "Gate" (4 channels) and 2 (a name
// that would climb out of a folder), one window whose requests are caught at the controller's poster and whose
// prompts are caught at the shower, and helpers that search, answer and set panes playing.
#include "storefixture.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "playback/playbackdlg.h"
#include "playback/playbacksessionregistry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace playbackdlgfixture {

const quint32 kGrey = 0xff808080u, kGreen = 0xff00ff00u, kRed = 0xffff0000u, kYellow = 0xffffff00u,
              kBlue = 0xff0000ffu;

QString T(const char *key);
QDateTime Day();
RecordRow Row(int device, int channel, int type, qint64 start, qint64 end);
VG_Record_Result_Info Set(const std::vector<RecordRow> &rows);
MdlMessage Request(int code, int key, int kind = 0);
MdlMessage Response(const MdlMessage &request, int result);
// Notification 7: report kind (3 progress, 7 end), session type, key, position.
MdlMessage Note(int kind, int type, int key, int position);

struct Tip
{
    QString text, title;
};

// A test class derives from QObject and this; its initTestCase, cleanupTestCase and init call InitTestCase,
// CleanupTestCase and Init. The fixture has no slots, so each program lists only its own test cases.
class PlaybackDlgFixture
{
protected:
    void InitTestCase();
    void CleanupTestCase();
    void Init();

    CPlayWndInfo *Pane(int i) { return CAppContext::GetInstance()->GetPlaybackPane(i); }
    void AttachPanes();
    void ResetPanes();
    QList<MdlMessage> Posted(int code);
    QList<Tip> Tips();
    // Checks the channels of device 1 (Multi-Channel when several) and presses Query; the 402 of the first.
    QList<int> Search(const QList<int> &channels, bool picture = false);
    void Answer(int key, const std::vector<RecordRow> &rows, int result = 0);
    int FilePane(int pane, int device, int channel, int files, int fac = 0);
    int TimePane(int pane, int device, int channel, quint32 end);
    // The pane as a session of that kind (0 files, 1 time) leaves it once it plays.
    void MarkPlaying(int pane, int device, int channel, int key, int sessionKind);

    QTemporaryDir m_dir;
    std::unique_ptr<CPlayBackDlg> m_dlg;
    std::mutex m_mutex;
    QList<MdlMessage> m_posted;
    QList<Tip> m_tips;
    int m_nextKey = 5000;
};

}  // namespace playbackdlgfixture

Q_DECLARE_METATYPE(std::vector<RecordRow>)

#endif
