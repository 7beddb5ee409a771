#pragma once

#include "observable.h"

#include <QObject>
#include <functional>
#include <memory>

// The selected tab of the home screen and the one global shortcut (Ctrl+F / Meta+F) that
// opens the search of the files page from anywhere. Process-wide, because links, the
// download message and the shortcut switch tabs from outside the home screen.
class HomeNav {
public:
    HomeNav() = delete;

    enum Tab { Files = 0, Shared = 1, Transfers = 2, Settings = 3 };

    [[nodiscard]] static Observable<int>& tab();

    // The files page's search action while a files page exists. Owners compare by `owner`
    // so that a page clears only its own action.
    static void setSearchHandler(const void* owner, std::function<void()> handler);
    static void clearSearchHandler(const void* owner);
    [[nodiscard]] static bool hasSearchHandler();

    static bool searchOpen;

    // Registers the key handler once; later calls do nothing.
    static void installShortcuts();
    [[nodiscard]] static bool installed();

    // What the handler does with one key press; true when it took the key. Public so the
    // rules can be driven directly.
    static bool handleKey(int key, Qt::KeyboardModifiers modifiers);
};
