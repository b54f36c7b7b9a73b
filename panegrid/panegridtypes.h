// Values the pane grid library and its host exchange. They cross the library boundary as plain integers and
// their numbers are fixed: hosts store and compare them.
#pragma once

#include <QMetaType>

#include "panegrid_global.h"

// Kind of a grid, fixed at construction.
enum _WND_TYPE {
    WND_TYPE_LIVE = 0,     // live panes with the live tool bar
    WND_TYPE_ALARM = 1,    // alarm-video panes, no bar
    WND_TYPE_PLAYBACK = 2  // playback panes with the playback bar
};

// A button that a pane or a bar reports. Values the grid does not know travel to the host unchanged.
enum Btn_type_EX {
    BTN_STOP = 0,            // stop (also the "file end" notice of a picture window)
    BTN_RECORD = 1,          // record on the live bar, save on the playback bar
    BTN_STOP_ALL_RECORD = 2, // stop every recording
    BTN_CAPTURE = 3,         // snapshot
    BTN_AUDIO = 4,
    BTN_OPEN = 5,
    BTN_PLAY = 6,            // play / pause
    BTN_FAST = 7,
    BTN_SLOW = 8,
    BTN_PANE_SETTINGS = 9,   // settings button of a playback pane
    BTN_VIEW_SWITCH = 10     // time-line view / file view
};

// Kind of a text sent to a pane; 0 and 2 are not used.
enum WndMessage_type {
    WND_MSG_SPEED = 1,
    WND_MSG_TITLE = 3,
    WND_MSG_SECOND_TITLE = 4,
    WND_MSG_MESSAGE = 5
};

// View of the playback bar: 1 is the time line, any other value the file view.
enum PlaybackViewType {
    PLAYBACK_VIEW_TIMELINE = 1,
    PLAYBACK_VIEW_FILE = 2
};

Q_DECLARE_METATYPE(_WND_TYPE)
Q_DECLARE_METATYPE(Btn_type_EX)
Q_DECLARE_METATYPE(WndMessage_type)
Q_DECLARE_METATYPE(PlaybackViewType)

// Registers the four types for queued connections; the library calls it itself when it loads.
PANEGRID_EXPORT void RegisterPaneGridTypes();
