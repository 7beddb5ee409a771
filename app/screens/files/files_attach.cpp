/*
 * Mostly forwards the files screen's calls to files_actions and to the ZIP and viewer checks, so
 * the work itself is done elsewhere. The two screens it builds itself, the ZIP browser and the
 * viewer, are pushed on the navigator, or shown as they are when there is no navigator.
 */
#include "screens/files/files_attach.h"

#include "nav/nav.h"
#include "screens/files/files_actions.h"
#include "screens/files/files_screen.h"
#include "screens/files/update_banner.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip_screen.h"
#include "zip/zip_screen.h"

#include <QPointer>

namespace files_attach {

bool isZip(const DriveItem& item) {
    return zip_screen::isZip(item);
}
bool canView(const DriveItem& item) {
    return viewer_screen::canView(item);
}
void openZip(FilesScreen* screen, const DriveItem& item) {
    auto* zip = new ZipScreen(screen->api(), item);
    if (Navigator* nav = Navigator::instance())
        nav->push(zip);
    else
        zip->show();
}

void openViewer(FilesScreen* screen, const QList<DriveItem>& items, int index) {
    // The viewer keeps both callbacks and may outlive the files screen. The QPointer turns null
    // when the screen is deleted, and a download or share asked for after that does nothing.
    QPointer<FilesScreen> guard(screen);
    auto download = [guard](const DriveItem& item) {
        if (guard) files_actions::_download(guard, item);
    };
    auto share = [guard](const DriveItem& item) {
        if (guard) files_actions::_share(guard, item);
    };
    auto* viewer = new ViewerScreen(screen->api(), items, index, download, share);
    if (Navigator* nav = Navigator::instance())
        nav->push(viewer);
    else
        viewer->show();
}

void openItemActions(FilesScreen* screen, const DriveItem& item) {
    files_actions::_actions(screen, item);
}

void openUploadMenu(FilesScreen* screen) {
    files_actions::_addMenu(screen);
}

void installDropZone(FilesScreen* screen, QWidget* area) {
    files_actions::installDropZone(screen, area);
}

QWidget* makeUpdateBanner(FilesScreen*) {
    return new UpdateBanner;
}

} // namespace files_attach
