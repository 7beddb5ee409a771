#pragma once

#include <QWidget>

// A full page of the navigator. Pages that guard their own back action (a selection to
// clear, a folder to leave) answer `handleBack` with true to keep the page.
class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The platform back action reached this page while it is on top.
    virtual bool handleBack() { return false; }
};
