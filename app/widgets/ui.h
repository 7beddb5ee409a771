#pragma once

#include "format.h"
#include "ui/style.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

// The visual components every screen is built from. Each paints itself from the theme
// tokens at paint time, so a theme switch needs nothing but a repaint.
namespace ui {

// Which token (or fixed colour) a piece of text or an icon is drawn in.
enum class Role { Foreground, Muted, Accent, Danger, OnAccent, Background };
[[nodiscard]] QColor color(Role role);

void paintGlyph(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color, qreal px);
// A square with 8 px corners tinted in `color`, with the glyph in `color` at its centre.
void paintTile(QPainter& p, const QRectF& box, util::Glyph glyph, const QColor& color,
               qreal glyphPx, const FileIconStyle& s = st::fileIcon);
// The tinted square with the kind's icon; `iconPx` 20 in lists, 18 in the folder picker.
void paintFileIcon(QPainter& p, const QPointF& topLeft, const QString& name, bool isFolder,
                   int iconPx, const FileIconStyle& s = st::fileIcon);

// A label whose colour follows the theme by role.
class Text : public QLabel {
    Q_OBJECT
public:
    Text(const QString& text, qreal px, int weight = 400, Role role = Role::Foreground,
         QWidget* parent = nullptr);
    Text(const QString& text, const TextStyle& type, Role role = Role::Foreground,
         QWidget* parent = nullptr);
    void setRole(Role role);
    [[nodiscard]] Role role() const { return m_role; }
    // One line cut with an ellipsis (at the right, or where `mode` says) when the room is
    // too narrow, instead of asking the window for the text's full width.
    void setElided(bool elided, Qt::TextElideMode mode = Qt::ElideRight);
    [[nodiscard]] bool elided() const { return m_elided; }
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role m_role;
    bool m_elided = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

// Text that wraps onto as many lines as its width needs, at a given line height, and
// tells its layout the height it needs for any width, so that no line is ever cut off.
// Lines are at most `maxLineWidth` wide and aligned inside the widget as asked.
class Paragraph : public QWidget {
    Q_OBJECT
public:
    Paragraph(const QString& text, qreal px, int weight = 400, Role role = Role::Foreground,
              QWidget* parent = nullptr);
    Paragraph(const QString& text, const TextStyle& type, Role role = Role::Foreground,
              QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    void setLineHeight(qreal factor);
    void setMaxLineWidth(int px);
    void setAlignment(Qt::Alignment alignment);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int lineWidthFor(int width) const;
    [[nodiscard]] qreal lineSpacing() const;
    QString m_text;
    Role m_role;
    qreal m_lineHeight = 1.3;
    int m_maxLineWidth = QWIDGETSIZE_MAX;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

// A glyph-only button with a round hover wash; always has a tooltip on the desktop when
// the caller gives one.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(util::Glyph glyph, const QString& tooltip = {}, QWidget* parent = nullptr,
               const IconButtonStyle& s = st::iconButton);
    void setGlyph(util::Glyph glyph);
    void setRole(Role role);
    [[nodiscard]] util::Glyph glyph() const { return m_glyph; }
    [[nodiscard]] QSize sizeHint() const override { return {m_st.size, m_st.size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const IconButtonStyle& m_st;
    util::Glyph m_glyph;
    Role m_role = Role::Muted;
    bool m_hover = false;
};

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

// The bar at the top of every main screen: 56 px plus a 1 px border.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(QWidget* parent = nullptr, const TopBarStyle& s = st::topBar);
    // Replaces the parts; passing null removes a part. Old parts are deleted.
    void setLeading(QWidget* button);
    void setTitle(QWidget* title);
    void setActions(const QList<QWidget*>& actions);
    [[nodiscard]] QWidget* leading() const { return m_leading; }
    [[nodiscard]] QWidget* title() const { return m_title; }
    [[nodiscard]] QList<QWidget*> actions() const { return m_actions; }
    [[nodiscard]] QSize sizeHint() const override { return {400, m_st.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    const TopBarStyle& m_st;
    QHBoxLayout* m_layout;
    QWidget* m_leading = nullptr;
    QWidget* m_title = nullptr;
    QList<QWidget*> m_actions;
};

class PageTitle : public QWidget {
    Q_OBJECT
public:
    PageTitle(const QString& title, const QString& subtitle, QWidget* button = nullptr,
              QWidget* parent = nullptr, const PageTitleStyle& s = st::pageTitle);
};

// A rounded, bordered group of rows with hairline dividers between them.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(const QList<QWidget*>& rows = {}, QWidget* header = nullptr,
                   QWidget* parent = nullptr, const PanelStyle& s = st::panel);
    void addRow(QWidget* row);
    [[nodiscard]] QList<QWidget*> elements() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PanelStyle& m_st;
    QWidget* m_frame;
    QVBoxLayout* m_rows;
};

class SectionLabel : public Text {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& caption, QWidget* parent = nullptr,
                          const SectionLabelStyle& s = st::sectionLabel);
};

class FileIcon : public QWidget {
    Q_OBJECT
public:
    FileIcon(const QString& name, bool isFolder, int iconPx = 20, QWidget* parent = nullptr,
             const FileIconStyle& s = st::fileIcon);
    [[nodiscard]] QSize sizeHint() const override {
        return {m_px + m_st.padding, m_px + m_st.padding};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const FileIconStyle& m_st;
    QString m_name;
    bool m_folder;
    int m_px;
};

// A tappable row of a menu or panel. Inside a menu sheet the sheet closes first and then
// runs the action.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(util::Glyph glyph, const QString& label, std::function<void()> action,
            const QString& subtitle = {}, bool danger = false, QWidget* parent = nullptr,
            const MenuRowStyle& s = st::menuRow);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] bool danger() const { return m_danger; }
    [[nodiscard]] QSize sizeHint() const override;
    // Lets a container decide how the action runs.
    void setActionRunner(std::function<void(std::function<void()>)> runner) {
        m_runner = std::move(runner);
    }
    void trigger();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const MenuRowStyle& m_st;
    util::Glyph m_glyph;
    QString m_label;
    QString m_subtitle;
    bool m_danger;
    bool m_hover = false;
    std::function<void()> m_action;
    std::function<void(std::function<void()>)> m_runner;
};

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(util::Glyph glyph, const QString& title, const QString& message,
               QWidget* action = nullptr, QWidget* parent = nullptr,
               const EmptyStateStyle& s = st::emptyState);
    [[nodiscard]] QString titleText() const { return m_title->text(); }
    [[nodiscard]] QString messageText() const { return m_message->text(); }

private:
    Paragraph* m_title;
    Paragraph* m_message;
};

// A progress track filled to `value` (0 to 1) in `color`, or with a runner at `phase`
// (0 to 1 across) while the amount is unknown: the bar of `Bar` and of painted rows.
void paintBar(QPainter& p, const QRectF& r, std::optional<qreal> value, qreal phase,
              const QColor& color, const BarStyle& s = st::bar);

// A turning arc; the style's diameter (22) by default, 16 or 18 in fields and bars.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = st::spinner.diameter,
                     Role role = Role::Accent, const SpinnerStyle& s = st::spinner);
    [[nodiscard]] QSize sizeHint() const override {
        return {m_diameter + 2 * m_st.margin, m_diameter + 2 * m_st.margin};
    }
    // The ring's width; by default the style's stroke at its diameter or more, else its
    // small stroke.
    void setStroke(qreal px) { m_stroke = px; }
    [[nodiscard]] qreal stroke() const {
        return m_stroke > 0 ? m_stroke : m_diameter >= m_st.diameter ? m_st.stroke : m_st.smallStroke;
    }
    [[nodiscard]] Role role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const SpinnerStyle& m_st;
    int m_diameter;
    Role m_role;
    qreal m_stroke = 0;
    qreal m_angle = 0;
    QVariantAnimation* m_anim;
};

// A page with nothing but a spinner, `top` pixels below its upper edge: a screen's body while
// its first answer is on the way.
[[nodiscard]] QWidget* spinnerPage(int top);

class Bar : public QWidget {
    Q_OBJECT
public:
    explicit Bar(std::optional<qreal> value = std::nullopt, QColor color = theme::accent(),
                 QWidget* parent = nullptr, const BarStyle& s = st::bar);
    void setValue(std::optional<qreal> value);
    [[nodiscard]] QSize sizeHint() const override { return {200, m_st.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const BarStyle& m_st;
    std::optional<qreal> m_value;
    QColor m_color;
    qreal m_phase = 0;
    QVariantAnimation* m_anim;
};

class Logo : public QWidget {
    Q_OBJECT
public:
    explicit Logo(int size = 22, QWidget* parent = nullptr, const LogoStyle& s = st::logo);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QFont nameFont() const;
    const LogoStyle& m_st;
    int m_size;
};

} // namespace ui
