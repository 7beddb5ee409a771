/*
 * Declares a caption that is a Text with its own constructor and no further behaviour.
 */
#pragma once

#include "ui/style.h"
#include "widgets/text.h"

namespace ui {

class SectionLabel : public Text {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& caption, QWidget* parent = nullptr,
                          const SectionLabelStyle& s = st::sectionLabel);
};

} // namespace ui
