#pragma once

#include <QString>
#include <functional>

class QObject;
class QScrollArea;
class QWidget;
namespace ui {
class IconButton;
}

// What the file link and the folder link screens are built from alike, so that both pages
// look and leave the same way.
namespace link_parts {

// `content` at most 760 px wide between the screens' side margins.
[[nodiscard]] QWidget* centered(QWidget* content);
// The frameless scroll area that holds a screen's state page (card, error, password panel).
[[nodiscard]] QScrollArea* stateScroll();
[[nodiscard]] ui::IconButton* backButton();
// Closes `page` when it is the navigator's top, as the back arrow does.
void closePage(QWidget* page);
// "Couldn't open this link" with `message` and a "Try again" button that runs `retry`.
[[nodiscard]] QWidget* errorState(const QString& message, QObject* owner,
                                  std::function<void()> retry);

} // namespace link_parts
