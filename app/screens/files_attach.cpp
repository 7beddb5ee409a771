#include "screens/files_attach.h"

#include "engine.h"
#include "screens/files_screen.h"
#include "screens/share_screen.h"
#include "task_util.h"
#include "widgets/ui.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace files_attach {

namespace {

QWidget* itemHeader(const DriveItem& item) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    row->addWidget(new ui::FileIcon(item.name, item.isFolder, 20));
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* name = new ui::Text(item.name, 14.5, 600);
    name->setObjectName(QStringLiteral("sheetTitle"));
    col->addWidget(name);
    col->addWidget(new ui::Text(item.isFolder
                                    ? QStringLiteral("Folder")
                                    : util::formatBytes(item.size) + QStringLiteral(" · ") +
                                          util::formatDate(item.modified),
                                12.5, 400, ui::Role::Muted));
    row->addLayout(col, 1);
    return header;
}

QCoro::Task<void> rename(QPointer<FilesScreen> screen, DriveItem item) {
    if (!screen) co_return;
    util::AskTextOptions options;
    options.action = QStringLiteral("Rename");
    options.initial = item.name;
    const std::optional<QString> name = co_await util::askText(
        screen, item.isFolder ? QStringLiteral("Rename folder") : QStringLiteral("Rename file"),
        options);
    if (!screen || !name || name->isEmpty() || *name == item.name) co_return;
    const Api api = screen->api();
    std::optional<QString> failure;
    try {
        (void)co_await api.rename(item, *name);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!screen) co_return;
    if (failure) {
        util::toast(screen, *failure);
        co_return;
    }
    util::toast(screen, QStringLiteral("Renamed to %1").arg(*name));
    screen->refreshAfterChange();
}

QCoro::Task<void> createFolder(QPointer<FilesScreen> screen) {
    if (!screen) co_return;
    util::AskTextOptions options;
    options.action = QStringLiteral("Create");
    options.hint = QStringLiteral("Folder name");
    const std::optional<QString> name =
        co_await util::askText(screen, QStringLiteral("New folder"), options);
    if (!screen || !name || name->isEmpty()) co_return;
    const Api api = screen->api();
    const QString parent = screen->_folderArg();
    std::optional<QString> failure;
    try {
        (void)co_await api.createFolder(parent, *name);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!screen) co_return;
    if (failure) {
        util::toast(screen, *failure);
        co_return;
    }
    screen->refreshAfterChange();
}

QCoro::Task<void> pick(QPointer<FilesScreen> screen, bool folder) {
    if (!screen) co_return;
    const QString target = screen->_folderArg();
    std::optional<QString> failure;
    int queued = 0;
    try {
        queued = folder ? co_await Engine::pickFolderAndUpload(target)
                        : co_await Engine::pickAndUpload(target);
    } catch (...) {
        failure = Engine::reason(std::current_exception());
    }
    if (!screen) co_return;
    if (failure)
        util::toast(screen, *failure);
    else if (queued > 0)
        util::toast(
            screen,
            QStringLiteral("Uploading %1 %2").arg(queued).arg(queued == 1 ? "file" : "files"));
}

} // namespace

bool isZip(const DriveItem&) {
    return false;
}
bool canView(const DriveItem&) {
    return false;
}
void openZip(FilesScreen*, const DriveItem&) {}
void openViewer(FilesScreen*, const QList<DriveItem>&, int) {}

void openItemActions(FilesScreen* screen, const DriveItem& item) {
    QPointer<FilesScreen> guard(screen);
    auto rows = [guard, item]() -> QList<QWidget*> {
        QList<QWidget*> out;
        if (item.isFolder) {
            out << new ui::MenuRow(util::Glyph::FolderOpen, QStringLiteral("Open"), [guard, item] {
                if (guard) guard->_open(item.key);
            });
        } else {
            out << new ui::MenuRow(util::Glyph::Download, QStringLiteral("Open in browser"),
                                   [guard, item] {
                                       if (guard) spawn(guard->_openFile(item));
                                   });
        }
        out << new ui::MenuRow(util::Glyph::Share, QStringLiteral("Share"), [guard, item] {
            if (guard)
                if (Navigator* nav = Navigator::instance())
                    nav->push(new ShareScreen(guard->api(), item));
        });
        out << new ui::MenuRow(util::Glyph::Pencil, QStringLiteral("Rename"),
                               [guard, item] { spawn(rename(guard, item)); });
        out << new ui::MenuRow(
            util::Glyph::Trash, QStringLiteral("Move to trash"),
            [guard, item] {
                if (guard) spawn(guard->_trashItems({item}));
            },
            {}, true);
        return out;
    };
    spawn(ui::showMenuSheet(screen, rows, itemHeader(item)));
}

void openUploadMenu(FilesScreen* screen) {
    QPointer<FilesScreen> guard(screen);
    auto rows = [guard]() -> QList<QWidget*> {
        return {new ui::MenuRow(
                    util::Glyph::Upload, QStringLiteral("Upload files"),
                    [guard] { spawn(pick(guard, false)); },
                    QStringLiteral("Pick files from this PC")),
                new ui::MenuRow(
                    util::Glyph::FolderOpen, QStringLiteral("Upload a folder"),
                    [guard] { spawn(pick(guard, true)); },
                    QStringLiteral("Keeps the folder's structure")),
                new ui::MenuRow(util::Glyph::FolderPlus, QStringLiteral("New folder"),
                                [guard] { spawn(createFolder(guard)); })};
    };
    spawn(ui::showMenuSheet(screen, rows));
}

void installDropZone(FilesScreen*, QWidget*) {}

QWidget* makeUpdateBanner(FilesScreen*) {
    return nullptr;
}

} // namespace files_attach
