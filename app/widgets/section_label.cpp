/*
 * Sets up a muted caption, upper-cased before Text receives it.
 */
#include "widgets/section_label.h"


namespace ui {

SectionLabel::SectionLabel(const QString& caption, QWidget* parent, const SectionLabelStyle& s)
    : Text(caption.toUpper(), s.text, Role::Muted, parent) {
    setContentsMargins(s.margins);
}

} // namespace ui
