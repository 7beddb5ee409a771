#pragma once

#include "widgets/icon_button.h"

namespace viewer_screen {

// A previous or next button at a side of the viewer: a white chevron on a translucent
// black disc, so that it stays visible over a bright picture.
class PagerButton : public ui::IconButton {
    Q_OBJECT
public:
    PagerButton(util::Glyph glyph, const QString& tooltip, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace viewer_screen
