#pragma once

#include "service/api.h"
#include "transfers/upload_conflicts.h"

#include <QString>

#include <QCoroTask>

#include <memory>

class QWidget;

// The app's side of name clashes on upload: the user decides each one ("Replace", "Keep
// both", "Skip"), or once for the rest of the batch with "Do this for all".
namespace upload_conflict {

// Asks over the window of `screen`, with the names of each destination folder listed
// through `api` (an owner's copy for a folder shared with the user).
[[nodiscard]] std::shared_ptr<UploadConflicts> asking(QWidget* screen, Api api);

// The dialog for one clash: `name` is taken in `destination` (a drive folder without a
// trailing slash, empty for the root). Dismissing it skips this file alone.
[[nodiscard]] QCoro::Task<UploadConflicts::Answer> ask(QWidget* from, QString name,
                                                       QString destination, bool batch);

} // namespace upload_conflict
