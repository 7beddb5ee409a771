/*
 * Builds the shared, transfers and settings pages for the home screen and passes tab changes on to
 * them.
 */
#include "screens/home/home_pages.h"

#include "screens/settings/settings_screen.h"
#include "screens/sharing/shared_screen.h"
#include "screens/transfers/transfers_screen.h"

namespace home_pages {

QWidget* makeShared(const Api& api) {
    return new SharedScreen(api, false);
}

QWidget* makeTransfers(const Api& api) {
    return new TransfersScreen(api);
}

QWidget* makeSettings(const Api& api, std::function<void()> onSignOut) {
    return new SettingsScreen(api, std::move(onSignOut));
}

// Each cast gives null for a page of another class, so the settings page receives just the
// property.
void setVisibleTab(QWidget* page, bool visible) {
    page->setProperty("visibleTab", visible);
    if (auto* shared = qobject_cast<SharedScreen*>(page)) shared->setActive(visible);
    if (auto* transfers = qobject_cast<TransfersScreen*>(page)) transfers->setSelected(visible);
}

} // namespace home_pages
