#pragma once

class QScrollArea;

// Accessible interfaces for the kit's painted controls (names, roles, checked and selected
// states), installed once when the application starts.
namespace ui {

void installAccessibility();

// A scroll area for a screen's body that is no stop of its own in the focus chain.
[[nodiscard]] QScrollArea* bodyScroll();

} // namespace ui
