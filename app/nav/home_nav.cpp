#include "nav/home_nav.h"

#include "nav/nav.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

const void* g_owner = nullptr;
std::function<void()> g_handler;
bool g_installed = false;

// Sees every key press before the focused widget does.
class ShortcutFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        // One delivery per key press: only the copy aimed at the focused widget (or the
        // window when nothing has focus) counts, not its propagation to parents.
        QWidget* target = QApplication::focusWidget();
        if (target ? watched != target : !static_cast<QWidget*>(watched)->isWindow()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        return HomeNav::handleKey(key->key(), key->modifiers());
    }
};

} // namespace

bool HomeNav::searchOpen = false;

Observable<int>& HomeNav::tab() {
    static Observable<int> value(0);
    return value;
}

void HomeNav::setSearchHandler(const void* owner, std::function<void()> handler) {
    g_owner = owner;
    g_handler = std::move(handler);
}

void HomeNav::clearSearchHandler(const void* owner) {
    if (g_owner != owner) return;
    g_owner = nullptr;
    g_handler = nullptr;
}

bool HomeNav::hasSearchHandler() {
    return static_cast<bool>(g_handler);
}

bool HomeNav::installed() {
    return g_installed;
}

void HomeNav::installShortcuts() {
    if (g_installed) return;
    g_installed = true;
    qApp->installEventFilter(new ShortcutFilter(qApp));
}

bool HomeNav::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_F) return false;
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    if (modifiers & (Qt::AltModifier | Qt::ShiftModifier)) return false;
    if (!g_handler || searchOpen) return searchOpen;
    if (Navigator* nav = Navigator::instance()) nav->popToFirst();
    tab().set(Files);
    // Copied first: the handler may replace itself while it runs.
    const std::function<void()> handler = g_handler;
    handler();
    return true;
}
