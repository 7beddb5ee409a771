/*
 * A title above a muted subtitle; a button passed in becomes its child.
 */
#pragma once

#include "ui/style.h"

#include <QWidget>

namespace ui {

class PageTitle : public QWidget {
    Q_OBJECT
public:
    PageTitle(const QString& title, const QString& subtitle, QWidget* button = nullptr,
              QWidget* parent = nullptr, const PageTitleStyle& s = st::pageTitle);
};

} // namespace ui
