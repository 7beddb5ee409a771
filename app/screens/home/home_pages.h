#pragma once

#include "service/api.h"

#include <functional>

class QWidget;

// The shared, transfers and settings pages of the home screen, made in one place so
// each can grow into its full screen without the home screen changing.
namespace home_pages {

[[nodiscard]] QWidget* makeShared(const Api& api);
[[nodiscard]] QWidget* makeTransfers(const Api& api);
[[nodiscard]] QWidget* makeSettings(const Api& api, std::function<void()> onSignOut);
// Tells a page whether its tab is the one shown.
void setVisibleTab(QWidget* page, bool visible);

} // namespace home_pages
