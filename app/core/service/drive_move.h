#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// Moving drive items into another folder, shared by the files screen and pelloria-cli. A
// move is one rename request per item with its destination in the other folder; the checks
// here refuse, before anything is sent, the moves the service would refuse or that would do
// nothing, with a message a person understands.
namespace drive_move {

// A folder as a listing prefix: "" for the root, else ending with "/" (leading "/" dropped).
[[nodiscard]] QString folderPrefix(QString folder);

// The key `item` takes in `folder` (a prefix): the last segment of its own key, the name it
// is stored under whatever a listing showed, with "/" again for a folder.
[[nodiscard]] QString destination(const DriveItem& item, const QString& folder);

// Why `item` can't go into `folder` (a prefix), or none: it is there already, or it is a
// folder and `folder` is that folder or lies inside it.
[[nodiscard]] std::optional<QString> refusal(const DriveItem& item, const QString& folder);

// Why a folder picker must not offer `folder` for `items`, or none: every one of them is
// there already (the move would do nothing), or one is a folder that holds `folder`.
[[nodiscard]] std::optional<QString> pickRefusal(const QList<DriveItem>& items,
                                                 const QString& folder);

struct Outcome {
    DriveItem item;
    QString to;                   // the key it has (or would have had) in the folder
    std::optional<QString> error; // none: moved
    bool network = false;         // the error is the network's, not a refusal
};

// Moves each item into `folder` in turn, one request after the other; an item that is
// refused (here or by the service) keeps its place and the rest still move. Never raises.
[[nodiscard]] QCoro::Task<QList<Outcome>> moveAll(Api api, QList<DriveItem> items, QString folder);

} // namespace drive_move
