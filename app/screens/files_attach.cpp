/*
 * Connects the files screen to the actions, upload menu, drop zone and update banner made
 * elsewhere; zip and viewer requests are answered with false or do nothing.
 */
#include "screens/files_attach.h"

#include "screens/files_actions.h"
#include "widgets/update_banner.h"

namespace files_attach {

bool isZip(const DriveItem&) {
    return false;
}
bool canView(const DriveItem&) {
    return false;
}
void openZip(FilesScreen*, const DriveItem&) {}
void openViewer(FilesScreen*, const QList<DriveItem>&, int) {}

void openItemActions(FilesScreen* screen, const DriveItem& item) {
    files_actions::_actions(screen, item);
}

void openUploadMenu(FilesScreen* screen) {
    files_actions::_addMenu(screen);
}

void installDropZone(FilesScreen* screen, QWidget* area) {
    files_actions::installDropZone(screen, area);
}

// The banner has no parent yet, so the caller takes charge of it until it is placed in a layout.
QWidget* makeUpdateBanner(FilesScreen*) {
    return new UpdateBanner;
}

} // namespace files_attach
