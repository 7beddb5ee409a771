#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QStringList>

class FilesScreen;
class QWidget;

// Everything the files screen does to the drive or starts as a transfer, and where it hands
// a file to the ZIP browser or the viewer: the sheet of one item (open, download, rename,
// trash), the upload menu (files, a folder, an address, a new folder) and the drop zone. Each operation checks after every wait that its screen
// still exists before it shows a message or touches the screen.
namespace files_actions {

// Whether a file opens inside the app (the ZIP browser or the viewer) rather than in a browser.
[[nodiscard]] bool opensInApp(const DriveItem& item);
void openZip(FilesScreen* screen, const DriveItem& item);
// The viewer paging through `items` from `index`; its download and share act as this
// screen's do for as long as the screen exists.
void openViewer(FilesScreen* screen, const QList<DriveItem>& items, int index);

// The sheet of one item's actions (its "⋮", a right-click, the menu key).
void _actions(FilesScreen* screen, const DriveItem& item);
// The menu behind the "Upload" buttons.
void _addMenu(FilesScreen* screen);

// A file as one download; a folder with everything inside as one folder download.
void _download(FilesScreen* screen, const DriveItem& item);
// The selected items, in list order: one file alone, else all of them as one folder download.
void _downloadSelected(FilesScreen* screen);
// Opens the share screen of `item` (its links and the people it is shared with).
void _share(FilesScreen* screen, const DriveItem& item);
QCoro::Task<void> _rename(FilesScreen* screen, DriveItem item);
QCoro::Task<void> _trash(FilesScreen* screen, DriveItem item);
QCoro::Task<void> _upload(FilesScreen* screen);
QCoro::Task<void> _uploadFolder(FilesScreen* screen);
QCoro::Task<void> _newFolder(FilesScreen* screen);
QCoro::Task<void> _uploadFromLink(FilesScreen* screen);
// Queues dropped local paths (folders with everything under them) into the folder shown.
QCoro::Task<void> _dropped(FilesScreen* screen, QStringList paths);

// Makes `area` (everything below the top bar) take files and folders dragged from the
// desktop, with an overlay naming the destination while a drag is over it.
void installDropZone(FilesScreen* screen, QWidget* area);
// Whether a drag is over the screen's drop zone now.
[[nodiscard]] bool dragging(const FilesScreen* screen);

// "Uploading 3 files" and its singular.
[[nodiscard]] QString uploadingText(int n);

} // namespace files_actions
