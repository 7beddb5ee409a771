#pragma once

#include "service/api.h"
#include "ui/style.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class FileListModel;
class QScrollArea;
class QStackedWidget;
class QWidget;

// The pages of a screen that lists one folder (of a shared folder, of a folder link): a
// state page that holds an error or an empty folder, the wait, and the rows. The screens
// differ in their texts and ways out, not in which page a listing shows.
struct FolderPages {
    QStackedWidget* body; // the state page first, then the wait, then the rows
    QScrollArea* state;
    FileListModel* model;

    // Adds the three pages to `body`, which has none yet, in the order `show` picks them:
    // `state`, the wait, and `list` (the rows' view) under its `header` when there is one.
    static void add(QStackedWidget* body, QScrollArea* state, QWidget* list, QWidget* header = nullptr,
                    const ui::FolderPagesStyle& s = ui::st::folderPages);

    // Shows the error (`errorState` makes its page) before anything else, then the wait
    // while `items` has not come, then an empty folder (`emptyState`) or the rows.
    void show(const std::optional<QString>& error, const std::optional<QList<DriveItem>>& items,
              const std::function<QWidget*(const QString&)>& errorState,
              const std::function<QWidget*()>& emptyState) const;
};
