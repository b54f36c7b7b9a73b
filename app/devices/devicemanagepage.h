#ifndef DEVICEMANAGEPAGE_H
#define DEVICEMANAGEPAGE_H

#include "devicerelays.h"

#include <QWidget>

struct MdlMessage;
class CDeviceAddPage;
class CGroupManagerWidget;
class CMyToolBox;
class QHBoxLayout;
class QVBoxLayout;

// The device management tab: the group editor in a tool box on one side,
// the device add page (managed devices above, devices found on the LAN
// below) on the other.
//
// EmitSearchResult, OnChangeNetResult and OnChangeNetOverNetResult are called
// on the main window's result loop: they touch no widget, only copy what
// they are given and emit signals that reach the pages queued.
class CDeviceManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceManagePage(QWidget *parent = nullptr);
    ~CDeviceManagePage() override;

    // The main window's device and group operations, handed to the pages
    // and the dialogs they open.
    void SetRelays(const CDeviceRelays &relays);

    // LAN search progress: result, count and kind of notification 9.
    void EmitSearchResult(int result, int count, int kind);
    // Answers of the network changes (responses 273 and 274) with the
    // requests they answer.
    void OnChangeNetResult(const MdlMessage &request, const MdlMessage &response);
    void OnChangeNetOverNetResult(const MdlMessage &request, const MdlMessage &response);

    CDeviceAddPage *AddPage() const { return m_addPage; }
    CGroupManagerWidget *GroupPage() const { return m_groupPage; }
    CMyToolBox *ToolBox() const { return m_toolBox; }

signals:
    void sig_searchResult(int result, int count, int kind);

private slots:
    void switchPage(int index);
    // The skin's side width, margins, side and spacing for the option column.
    void OEMInterFaceTweaks();

private:

    QHBoxLayout *m_horizontalLayout = nullptr;
    QWidget *m_option = nullptr;
    QVBoxLayout *m_optionLayout = nullptr;
    QWidget *m_pageArea = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    CMyToolBox *m_toolBox = nullptr;
    CGroupManagerWidget *m_groupPage = nullptr;
    CDeviceAddPage *m_addPage = nullptr;
};

#endif
