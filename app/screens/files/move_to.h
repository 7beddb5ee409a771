#pragma once

#include "service/api.h"
#include "service/drive_move.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class FilesScreen;
class QDrag;
class QMimeData;
class QWidget;

// Moving items of the folder shown to another folder: "Move to…" with the folder picker, and
// rows dragged onto a folder row or a crumb. Each item moves on its own; the ones refused
// are listed with their reasons and the rest still move.
namespace move_to {

// The type of the items dragged out of the list; a drag of files from the desktop carries
// URLs instead and stays an upload.
inline constexpr char kMimeType[] = "application/x-pelloria-drive-items";

// What a move started on `item` takes: the selection when the item is part of it (or no
// item is given), else the item alone; in list order.
[[nodiscard]] QList<DriveItem> itemsFor(const FilesScreen* screen,
                                        const std::optional<DriveItem>& item);

// The picker for a move's destination: it opens in `start` (a prefix), offers the root, and
// refuses the items' own folder and the inside of a folder being moved. Completes with the
// chosen folder as a prefix, or none when dismissed.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickDestination(QWidget* from, Api api,
                                                                  QList<DriveItem> items,
                                                                  QString start);

// Asks for the destination, then moves.
QCoro::Task<void> moveTo(FilesScreen* screen, QList<DriveItem> items);
// Moves `items` into `folder` (a prefix) and reports: a toast when all moved, else a sheet
// listing each refused item with its reason. The moved leave the list and the selection.
QCoro::Task<void> moveInto(FilesScreen* screen, QList<DriveItem> items, QString folder);

// How a destination is named to the user: "My files" or "/Photos/2024".
[[nodiscard]] QString folderLabel(const QString& prefix);

// The sheet of the items a move refused; completes when it closes.
QCoro::Task<void> showRefusals(QWidget* from, QList<drive_move::Outcome> refused, int moved,
                               QString folder);

// Lets rows of the screen's list be dragged onto a folder row or a crumb to move them there;
// `area` is the screen's drop area, which holds both.
void installDragMoves(FilesScreen* screen, QWidget* area);

// The drag's data for `items` leaving the folder `from`.
[[nodiscard]] QMimeData* dragData(const QList<DriveItem>& items, const QString& from);

// What runs a drag once it is made; by default QDrag::exec. Tests hand the drag to real drop
// events where the platform has no drag loop (offscreen).
using DragRunner = std::function<void(QDrag*)>;
void setDragRunner(DragRunner runner);

} // namespace move_to
