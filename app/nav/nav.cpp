#include "nav/nav.h"

#include "nav/page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {
QPointer<Navigator> g_navigator;
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    g_navigator = this;
    qApp->installEventFilter(this);
}

Navigator* Navigator::instance() {
    return g_navigator.data();
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    emit pagesChanged();
}

void Navigator::removeTop() {
    QWidget* top = currentWidget();
    if (!top) return;
    removeWidget(top);
    top->hide();
    top->deleteLater();
}

void Navigator::pop() {
    if (count() <= 1) return;
    removeTop();
    setCurrentIndex(count() - 1);
    if (QWidget* w = currentWidget()) w->setFocus();
    emit pagesChanged();
}

void Navigator::replace(QWidget* page) {
    if (count() > 0) removeTop();
    push(page);
}

void Navigator::popToFirst() {
    if (count() <= 1) return;
    while (count() > 1)
        removeTop();
    setCurrentIndex(0);
    emit pagesChanged();
}

void Navigator::reset(QWidget* page) {
    while (count() > 0)
        removeTop();
    push(page);
}

bool Navigator::back() {
    if (auto* page = qobject_cast<Page*>(currentWidget()); page && page->handleBack()) return true;
    if (count() > 1) {
        pop();
        return true;
    }
    return false;
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    // Only events that reach a widget of this navigator's window count, so a dialog or
    // the sign-in browser keeps its own keys.
    // Look at the type first: the filter also sees events of objects being torn down,
    // which must not be cast.
    const auto type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != window() || !isVisible()) return false;
    // Dialogs and sheets over the window answer Escape themselves.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->property("pelloriaOverlay").toBool()) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) return back();
    } else if (event->type() == QEvent::KeyPress && w == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        const bool altLeft = key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier;
        if ((escape || altLeft) && !key->isAutoRepeat()) return back();
    }
    return false;
}
