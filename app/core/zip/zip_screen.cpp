/*
 * Classifies a drive item from its listing data, without reading content.
 */
#include "zip/zip_screen.h"

namespace zip_screen {

// Lowercasing a copy lets "A.ZIP" match; a bare ".zip" passes too.
bool isZip(const DriveItem& item) {
    return !item.isFolder && item.name.toLower().endsWith(QLatin1StringView(".zip"));
}

} // namespace zip_screen
