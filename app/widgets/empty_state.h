/*
 * Declares a placeholder widget whose two texts can be read back from the paragraphs that display
 * them.
 */
#pragma once

#include "format.h"
#include "ui/style.h"
#include "widgets/paragraph.h"

#include <QWidget>

namespace ui {

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(util::Glyph glyph, const QString& title, const QString& message,
               QWidget* action = nullptr, QWidget* parent = nullptr,
               const EmptyStateStyle& s = st::emptyState);
    [[nodiscard]] QString titleText() const { return m_title->text(); }
    [[nodiscard]] QString messageText() const { return m_message->text(); }

private:
    // Created without a parent; the layout made in the constructor adopts both, so they are
    // deleted with this widget.
    Paragraph* m_title;
    Paragraph* m_message;
};

} // namespace ui
