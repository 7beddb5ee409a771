#pragma once

#include "nav/nav.h"

#include <QSize>
#include <QWidget>
#include <memory>

// The app's navigator filling a shown window, the way the main window holds it, with a first
// page below whatever a test pushes on top.
struct NavWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    QWidget* first = nullptr;

    explicit NavWindow(QWidget* firstPage = new QWidget, QSize size = QSize(900, 700))
        : first(firstPage) {
        window->resize(size);
        nav = new Navigator(window.get());
        nav->resize(size);
        nav->push(first);
        window->show();
    }
};
