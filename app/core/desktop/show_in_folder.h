#pragma once

#include "opener.h"

#include <QString>

#include <utility>

// Show-in-folder of the desktop engine. The file manager is reached through the opener,
// which the download manager below the desktop layer uses for the same action.
namespace Desktop {

// Shows the file selected in the system's file manager.
inline void reveal(QString path) { opener::reveal(std::move(path)); }

} // namespace Desktop
