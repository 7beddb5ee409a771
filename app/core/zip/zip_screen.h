#pragma once

#include "service/api.h"

// The test that sends a drive item to the ZIP browser rather than the viewer or a download.
namespace zip_screen {

// A file (not a folder) whose name ends with ".zip" in any case.
[[nodiscard]] bool isZip(const DriveItem& item);

} // namespace zip_screen
