/*
 * Creates the shared, transfers and settings pages and tells them when their tab is shown or
 * hidden. The makers return plain widgets, so the caller needs no knowledge of the concrete
 * classes, and setVisibleTab recovers the class at run time where a page has to react.
 */
#include "screens/home_pages.h"

#include "screens/shared_screen.h"
#include "screens/settings_screen.h"
#include "screens/transfers_screen.h"
#include "task_util.h"
#include "theme_choice.h"
#include "widgets/ui.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace home_pages {

namespace {

QWidget* titledPage(const QString& title, const QString& subtitle, QWidget* body) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    bar->setTitle(new ui::Logo(22));
    col->addWidget(bar);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* innerCol = new QVBoxLayout(inner);
    innerCol->setContentsMargins(0, 8, 0, 24);
    innerCol->setSpacing(0);
    innerCol->addWidget(new ui::PageTitle(title, subtitle));
    if (body) innerCol->addWidget(body);
    innerCol->addStretch(1);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);
    return page;
}

} // namespace

QWidget* makeShared(const Api& api) {
    return new SharedScreen(api, false);
}

QWidget* makeTransfers(const Api& api) {
    return new TransfersScreen(api);
}

// The sign-out callback is taken by value and moved on, which spares a second copy.
QWidget* makeSettings(const Api& api, std::function<void()> onSignOut) {
    return new SettingsScreen(api, std::move(onSignOut));
}

// The property is set on whichever page is passed, which must not be null. At most one of the
// casts below succeeds, and a page of neither class gets the property alone.
void setVisibleTab(QWidget* page, bool visible) {
    page->setProperty("visibleTab", visible);
    if (auto* shared = qobject_cast<SharedScreen*>(page)) shared->setActive(visible);
    if (auto* transfers = qobject_cast<TransfersScreen*>(page)) transfers->setSelected(visible);
}

} // namespace home_pages
