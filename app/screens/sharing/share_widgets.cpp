/*
 * Builds widgets without a parent for the caller to place in a layout or scroll area, which then
 * owns them.
 */
#include "screens/sharing/share_widgets.h"

#include "ui/theme.h"
#include "widgets/text.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace share_widgets {

QWidget* caption(const QString& text) {
    auto* label = new ui::Text(text.toUpper(), 11.5, 600, ui::Role::Muted);
    label->setFont(theme::font(11.5, 600, 0.6));
    label->setContentsMargins(4, 18, 4, 8);
    return label;
}

QWidget* centered(QWidget* content, int top) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(12, top, 12, 24);
    // With no alignment flag, the layout centres content that has reached this maximum.
    content->setMaximumWidth(760);
    row->addWidget(content);
    return page;
}

} // namespace share_widgets
