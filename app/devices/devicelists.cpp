/*
 * Walks the store's group tree into a combo box and looks up translated adapter texts; both read
 * through the CDataManager singleton.
 */
#include "devicelists.h"

#include "devicetexts.h"

#include "data/datamanager.h"

#include <QComboBox>

#include <algorithm>
#include <cstring>
#include <vector>

namespace DeviceUi {

void FillGroupList(int rootId, QComboBox *list)
{
    std::vector<int> pending{rootId};
    std::vector<int> seen;
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        // Marked before the lookup, so an id the store does not know is asked for only once.
        seen.push_back(id);
        GroupEntry group;
        if (CDataManager::GetInstance()->GetGroup(id, &group) != 0)
            continue;
        list->addItem(FieldText(group.Name, sizeof group.Name), qlonglong(group.ID));
        // Children go on the stack in reverse: for 2 and 3, 3 is pushed first, so 2 and its whole
        // subtree come out before 3.
        for (auto it = group.Children.rbegin(); it != group.Children.rend(); ++it)
            pending.push_back(*it);
    }
}

bool AdapterInfoText(int factory, QString *text)
{
    NetSdkInfo info;
    std::memset(&info, 0, sizeof info);
    if (CDataManager::GetInstance()->GetNetSdkInfo(factory, &info) != 0)
        return false;
    *text = CInitLanguage::Translate(FieldText(info.szInfo, sizeof info.szInfo));
    return true;
}

} // namespace DeviceUi
