#pragma once

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QWidget>

// The check that walks what assistive technology sees of a window (the accessibility
// tree, not the widget tree) and finds every control a user can reach with the keyboard
// that has no name to be read out.
namespace a11y_check {

inline QString describe(QAccessibleInterface* iface) {
    QString where;
    QObject* object = iface->object();
    for (QObject* o = object; o && where.isEmpty(); o = o->parent())
        if (!o->objectName().isEmpty()) where = o->objectName();
    if (!object) {
        // A row of a view or a part of a control: name it by its container.
        QAccessibleInterface* parent = iface->parent();
        while (parent && !parent->object()) parent = parent->parent();
        object = parent ? parent->object() : nullptr;
    }
    QString tip;
    if (auto* w = qobject_cast<QWidget*>(object)) tip = w->toolTip();
    return QStringLiteral("%1 (role %2) in '%3'%4")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"))
        .arg(static_cast<int>(iface->role()), 0, 16)
        .arg(where, tip.isEmpty() ? QString() : QStringLiteral(" tooltip \"%1\"").arg(tip));
}

namespace detail {
inline void walk(QAccessibleInterface* iface, QStringList& out, QSet<QObject*>& seen, int depth) {
    if (!iface || !iface->isValid() || depth > 64) return;
    if (QObject* o = iface->object()) {
        if (seen.contains(o)) return;
        seen.insert(o);
    }
    const QAccessible::State state = iface->state();
    if (state.invisible) return;
    if (state.focusable && iface->text(QAccessible::Name).trimmed().isEmpty())
        out << describe(iface);
    // Long lists are alike row by row; their first rows show whether the model names them.
    const int children = qMin(iface->childCount(), 400);
    for (int i = 0; i < children; ++i) walk(iface->child(i), out, seen, depth + 1);
}
} // namespace detail

// Every focusable, visible control without an accessible name in the visible top-level
// windows, one line each.
inline QStringList unnamed() {
    QStringList out;
    QSet<QObject*> seen;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !(top->windowType() == Qt::ToolTip))
            detail::walk(QAccessible::queryAccessibleInterface(top), out, seen, 0);
    return out;
}

} // namespace a11y_check
