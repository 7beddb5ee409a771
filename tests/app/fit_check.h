#pragma once

#include "widgets/ui.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>

// The check that walks what a screen shows and finds text that does not fit its widget:
// a wrapped text shorter than the height it needs for its width, a one-line text wider
// than its room unless it is cut with an ellipsis, and any widget that needs more width
// than the window has.
namespace fit_check {

inline QString describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* paragraph = qobject_cast<const ui::Paragraph*>(w))
        text = paragraph->text();
    return QStringLiteral("%1 '%2' \"%3\" (%4x%5)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(60))
        .arg(w->width())
        .arg(w->height());
}

// What does not fit under `root`, one line per widget; empty when everything fits. The
// window was sized `windowWidth` wide (by default, as wide as it is now).
inline QStringList misfits(QWidget* root, int windowWidth = -1) {
    QStringList out;
    QWidget* window = root->window();
    if (windowWidth < 0) windowWidth = window->width();
    const int needed = qMax(window->width(), window->minimumSizeHint().width());
    if (needed > windowWidth)
        out << QStringLiteral("the window needs %1 px but was made %2 px wide")
                   .arg(needed)
                   .arg(windowWidth);
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->width() <= 0) continue;
        const int needs = qMax(w->minimumWidth(), w->minimumSizeHint().width());
        if (needs > windowWidth && !w->isWindow())
            out << describe(w) + QStringLiteral(": needs %1 px, wider than the window").arg(needs);
        if (auto* paragraph = qobject_cast<ui::Paragraph*>(w)) {
            const int height = paragraph->heightForWidth(paragraph->width());
            if (height > paragraph->height())
                out << describe(w) + QStringLiteral(": cut, needs %1 px of height").arg(height);
            continue;
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (!label || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        if (label->wordWrap()) {
            const int height = label->heightForWidth(label->width());
            if (height > label->height())
                out << describe(w) + QStringLiteral(": cut, needs %1 px of height").arg(height);
            continue;
        }
        const QSize hint = label->sizeHint();
        auto* text = qobject_cast<ui::Text*>(label);
        if (hint.width() > label->width() && !(text && text->elided()))
            out << describe(w) + QStringLiteral(": cut, needs %1 px of width").arg(hint.width());
        if (hint.height() > label->height() + 1)
            out << describe(w) + QStringLiteral(": cut, needs %1 px of height").arg(hint.height());
    }
    return out;
}

} // namespace fit_check
