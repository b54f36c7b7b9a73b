#include "panegridtypes.h"

void RegisterPaneGridTypes()
{
    qRegisterMetaType<_WND_TYPE>("_WND_TYPE");
    qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
    qRegisterMetaType<WndMessage_type>("WndMessage_type");
    qRegisterMetaType<PlaybackViewType>("PlaybackViewType");
}

namespace {
// Renderers and result loops reach panes through queued connections, so the types are known before any grid exists.
struct TypeRegistrar {
    TypeRegistrar() { RegisterPaneGridTypes(); }
} registrar;
}
