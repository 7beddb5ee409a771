#pragma once

#include "service/api.h"

#include <QList>

class FilesScreen;
class QWidget;

// Where the files screen hands over to the features built around it: the item actions
// sheet, the upload menu, the drop zone, the viewers, the ZIP browser and the update
// banner. One function per attachment, so each feature plugs in at one place.
namespace files_attach {

// Whether a file opens in the ZIP browser / in the in-app viewer.
[[nodiscard]] bool isZip(const DriveItem& item);
[[nodiscard]] bool canView(const DriveItem& item);
void openZip(FilesScreen* screen, const DriveItem& item);
void openViewer(FilesScreen* screen, const QList<DriveItem>& items, int index);

// The sheet of one item's actions.
void openItemActions(FilesScreen* screen, const DriveItem& item);
// The menu behind the "Upload" button.
void openUploadMenu(FilesScreen* screen);
// Makes `area` accept files dropped from the desktop.
void installDropZone(FilesScreen* screen, QWidget* area);
// The banner shown above the toolbar when an update is available, or null.
[[nodiscard]] QWidget* makeUpdateBanner(FilesScreen* screen);

} // namespace files_attach
