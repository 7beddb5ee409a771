/*
 * Builds a text style's font through the theme's font function.
 */
#include "ui/style.h"

#include "ui/theme.h"

namespace ui {

QFont TextStyle::font() const {
    return theme::font(px, weight, letterSpacing);
}

} // namespace ui
