#pragma once

#include <QString>

class QWidget;

// The layout pieces the sharing screens share: the caption above a card and the centred
// column of a page. The card, the note box and one-line texts have files of their own.
namespace share_widgets {

// The caption above a card: upper case, small, semibold, muted, letter-spaced.
[[nodiscard]] QWidget* caption(const QString& text);

// `content` at most 760 px wide between the side margins, `top` pixels below the page's top.
[[nodiscard]] QWidget* centered(QWidget* content, int top = 8);

} // namespace share_widgets
