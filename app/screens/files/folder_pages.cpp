/*
 * Stacks the pages of a folder listing once and then switches between them as the listing's state
 * changes. `add` fixes the positions that `show` later selects by number, so it has to run first,
 * on the same `body` and `state`.
 */
#include "screens/files/folder_pages.h"

#include "screens/files/file_list_model.h"
#include "widgets/spinner.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
enum Page { StatePage = 0, WaitPage = 1, RowsPage = 2 };
}

void FolderPages::add(QStackedWidget* body, QScrollArea* state, QWidget* list, QWidget* header,
                      const ui::FolderPagesStyle& s) {
    // A widget already in the stack would shift the three pages away from their enum values.
    Q_ASSERT(body->count() == StatePage);
    body->addWidget(state);
    body->addWidget(ui::spinnerPage(s.spinnerTop));
    auto* rows = new QWidget;
    auto* col = new QVBoxLayout(rows);
    col->setContentsMargins(0, s.listTop, 0, 0);
    col->setSpacing(0);
    if (header) col->addWidget(header);
    col->addWidget(list, 1);
    body->addWidget(rows);
}

void FolderPages::show(const std::optional<QString>& error,
                       const std::optional<QList<DriveItem>>& items,
                       const std::function<QWidget*(const QString&)>& errorState,
                       const std::function<QWidget*()>& emptyState) const {
    if (error) {
        // QScrollArea deletes the widget it held before, so the callback has to return a new page
        // each time.
        state->setWidget(errorState(*error));
        body->setCurrentIndex(StatePage);
    } else if (!items) {
        body->setCurrentIndex(WaitPage);
    } else if (items->isEmpty()) {
        state->setWidget(emptyState());
        body->setCurrentIndex(StatePage);
    } else {
        model->setItems(*items);
        body->setCurrentIndex(RowsPage);
    }
}
