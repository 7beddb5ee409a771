#pragma once

#include <QColor>

class QWidget;

// What the viewer's pages draw with alike.
namespace viewer_parts {

// The viewer's ink (white on its black page, whatever the theme) at `alpha`.
[[nodiscard]] QColor ink(qreal alpha = 1);
// Replaces `host`'s content with `content`, filling it.
void fillWith(QWidget* host, QWidget* content);

} // namespace viewer_parts
