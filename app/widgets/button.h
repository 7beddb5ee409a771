#pragma once

#include "format.h"
#include "ui/style.h"

#include <QPushButton>
#include <optional>

namespace ui {

// A push button in one of the theme's variants, with optional glyphs before and after
// the label.
class Button : public QPushButton {
    Q_OBJECT
public:
    enum class Variant { Filled, Outlined, Text, Danger };
    Button(const QString& label, Variant variant = Variant::Filled, QWidget* parent = nullptr,
           const ButtonStyle& s = st::button);
    void setLeadingGlyph(std::optional<util::Glyph> g);
    void setTrailingGlyph(std::optional<util::Glyph> g);
    // A 16 px spinner in place of the leading glyph, or of the label when there is none.
    void setBusy(bool busy);
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();
    // The width of the glyphs and the label side by side.
    [[nodiscard]] int contentWidth() const;
    const ButtonStyle& m_st;
    Variant m_variant;
    std::optional<util::Glyph> m_leading;
    std::optional<util::Glyph> m_trailing;
    bool m_busy = false;
    QWidget* m_spinner = nullptr;
};

} // namespace ui
