#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QWidget>

// The check that follows Tab through what a window shows, with real key presses, and finds
// where the keyboard goes against reading order (rows top to bottom, each row left to
// right), a control Tab never reaches, a button only the mouse can press, and a Tab that
// leaves an open dialog or sheet. Sections the screens declare as one block of reading
// (property "pelloriaReadingGroup", e.g. a column beside another) are compared as blocks.
namespace focus_check {

namespace detail {

inline bool isGroup(const QWidget* w) { return w->property("pelloriaReadingGroup").toBool(); }

inline bool isOverlay(const QWidget* w) { return w->property("pelloriaOverlay").toBool(); }

inline bool tabStop(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The rectangle in `scope` as if no scroll area inside it were scrolled, so that a page
// scrolled to its middle still reads from its top.
inline QRect unscrolledRect(const QWidget* w, const QWidget* scope) {
    QRect r(QPoint(0, 0), w->size());
    for (const QWidget* p = w; p && p != scope; p = p->parentWidget()) {
        r.translate(p->pos());
        const QWidget* parent = p->parentWidget();
        if (auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
            area && area->viewport() == parent)
            r.translate(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    }
    return r;
}

// Whether `a` reads before `b`: wholly above it, or on the same line and to its left. Rows
// of different heights count as one line when their middles are within half the smaller.
inline bool readsBefore(const QRect& a, const QRect& b) {
    constexpr int slack = 4;
    if (a.top() + a.height() <= b.top() + slack) return true;
    const int line = qMax(slack, qMin(a.height(), b.height()) / 2);
    return qAbs(a.center().y() - b.center().y()) <= line && a.left() + a.width() <= b.left() + slack;
}

// The chain of reading blocks from `w` up to `scope`: w, the groups and the controls that
// hold it (a page that takes keys itself), outermost last.
inline QList<const QWidget*> blocks(const QWidget* w, const QWidget* scope) {
    QList<const QWidget*> chain{w};
    for (const QWidget* p = w->parentWidget(); p && p != scope; p = p->parentWidget())
        if (isGroup(p) || tabStop(p)) chain << p;
    return chain;
}

// Whether `a` reads before `b`, comparing the outermost blocks that differ.
inline bool before(const QWidget* a, const QWidget* b, const QWidget* scope) {
    QList<const QWidget*> ca = blocks(a, scope), cb = blocks(b, scope);
    while (ca.size() > 1 && cb.size() > 1 && ca.last() == cb.last()) {
        ca.removeLast();
        cb.removeLast();
    }
    return readsBefore(unscrolledRect(ca.last(), scope), unscrolledRect(cb.last(), scope));
}

inline QString describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
    if (name.isEmpty()) name = w->toolTip();
    QString where;
    for (const QWidget* p = w; p && where.isEmpty(); p = p->parentWidget()) where = p->objectName();
    return QStringLiteral("%1 \"%2\" in '%3'")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, where);
}

inline void press(int key, Qt::KeyboardModifiers mods) {
    QWidget* target = QApplication::focusWidget();
    if (target) QTest::keyClick(target, Qt::Key(key), mods);
}

} // namespace detail

// What Tab moves through while `window` is shown: the topmost open dialog or sheet, else
// the window itself.
inline QWidget* scopeOf(QWidget* window) {
    QWidget* scope = window;
    for (QObject* child : window->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && detail::isOverlay(w)
                                                     && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            scope = w; // later children are drawn over earlier ones
    return scope;
}

// Follows Tab from the first control in reading order until the focus comes back to it,
// then one Shift+Tab, and returns one line per fault. The focus and the scroll positions
// are restored afterwards.
inline QStringList faults(QWidget* window) {
    using namespace detail;
    QStringList out;
    QWidget* scope = scopeOf(window);
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    QHash<QScrollBar*, int> scrolled;
    for (QScrollBar* bar : scope->findChildren<QScrollBar*>()) scrolled.insert(bar, bar->value());

    QList<QWidget*> stops;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if (tabStop(w)) stops << w;
        // What shows the pointing hand invites a click.
        else if (w->isVisible() && w->isEnabled() && w->focusPolicy() == Qt::NoFocus
                 && w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor)
            out << QStringLiteral("only the mouse can use %1").arg(describe(w));
    }
    if (stops.isEmpty()) return out;

    // The first control: none reads before it; of several such, the highest.
    QWidget* first = nullptr;
    for (QWidget* w : stops) {
        bool preceded = false;
        for (QWidget* o : stops) preceded = preceded || (o != w && before(o, w, scope));
        if (!preceded && (!first || unscrolledRect(w, scope).top() < unscrolledRect(first, scope).top()))
            first = w;
    }
    if (!first) first = stops.first();
    first->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != first) return out << QStringLiteral("cannot focus %1").arg(describe(first));

    QList<QWidget*> visited{first};
    for (int i = 0; i < 2 * stops.size() + 4; ++i) {
        press(Qt::Key_Tab, Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) break;
        if (now == visited.last()) {
            out << QStringLiteral("Tab stays on %1").arg(describe(now));
            break;
        }
        if (scope != window && !scope->isAncestorOf(now)) {
            out << QStringLiteral("Tab leaves the open %1 for %2").arg(describe(scope), describe(now));
            break;
        }
        if (visited.contains(now)) {
            out << QStringLiteral("Tab circles back to %1 without reaching %2").arg(describe(now), describe(first));
            break;
        }
        visited << now;
    }
    if (QApplication::focusWidget() != first && out.isEmpty())
        out << QStringLiteral("Tab never comes back to %1").arg(describe(first));
    for (int i = 1; i < visited.size(); ++i)
        if (before(visited.at(i), visited.at(i - 1), scope))
            out << QStringLiteral("Tab goes back from %1 to %2").arg(describe(visited.at(i - 1)),
                                                                     describe(visited.at(i)));
    for (QWidget* w : stops)
        if (!visited.contains(w)) out << QStringLiteral("Tab never reaches %1").arg(describe(w));
    if (QApplication::focusWidget() == first) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        if (QApplication::focusWidget() != visited.last())
            out << QStringLiteral("Shift+Tab from %1 goes to %2, not to %3")
                       .arg(describe(first),
                            QApplication::focusWidget() ? describe(QApplication::focusWidget()) : QStringLiteral("nowhere"),
                            describe(visited.last()));
    }

    for (auto it = scrolled.cbegin(); it != scrolled.cend(); ++it) it.key()->setValue(it.value());
    if (focusBefore) focusBefore->setFocus(Qt::OtherFocusReason);
    return out;
}

} // namespace focus_check
