#pragma once

#include "widgets/ui.h"

#include <QAbstractButton>

#include <functional>

class QHBoxLayout;

namespace ui {

// A glyph painted in a colour, as the leading icon of a settings row.
class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    GlyphIcon(util::Glyph glyph, std::function<QColor()> color, int px = 18,
              QWidget* parent = nullptr, const GlyphIconStyle& s = st::glyphIcon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    util::Glyph m_glyph;
    std::function<QColor()> m_color;
    int m_px;
};

// A row of a settings panel: a leading icon, a title with an optional subtitle, and
// trailing widgets; tapping anywhere runs its action.
class SettingRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingRow(QWidget* icon, const QString& title, const QString& subtitle = {},
               QWidget* parent = nullptr, int titleWeight = type::label.weight,
               const SettingRowStyle& s = st::settingRow);
    void addTrailing(QWidget* widget);
    [[nodiscard]] Text* titleLabel() const { return m_title; }
    [[nodiscard]] Text* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
    Text* m_title;
    Text* m_subtitle = nullptr;
};

// An on/off switch.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr, const SwitchStyle& s = st::toggle);
    [[nodiscard]] QSize sizeHint() const override { return m_st.size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SwitchStyle& m_st;
};

} // namespace ui
