#pragma once

#include "transfers/downloads.h"

class QWidget;

namespace ui {

// Where the download manager shows "Downloading …" and "Saved …" for a screen: the
// window's message line, whose "View" switches the home screen to its Transfers tab. The
// context answers nothing once the screen is gone, so late messages are dropped.
[[nodiscard]] UiContext messageContext(QWidget* from);

} // namespace ui
