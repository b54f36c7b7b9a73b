#ifndef DEVICELISTS_H
#define DEVICELISTS_H

#include <QString>

class QComboBox;

// Lists the device dialogs fill from the data store.
namespace DeviceUi {

// Appends the group rootId and then, depth first, every sub-group (a group
// before its children), each with its name as text and its id as data. A
// group is listed once even if a damaged store nests it inside itself;
// nothing when rootId does not exist.
void FillGroupList(int rootId, QComboBox *list);

// The translation of the info text of the loaded adapter of a factory code;
// false when none is loaded.
bool AdapterInfoText(int factory, QString *text);

} // namespace DeviceUi

#endif
