#pragma once

#include "ui/theme.h"
#include "widgets/ui.h"

#include <QFrame>
#include <QWidget>

// Pieces the sharing screens draw with: cards, captions, the note box and one-line texts
// cut with an ellipsis.
namespace share_widgets {

// A card filled with the surface colour, with a hairline border, 14 px corners and 14 px
// of padding; its layout is a QVBoxLayout.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, int padding = 14);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The note under the people card: muted text on the fill colour.
class Note : public QFrame {
    Q_OBJECT
public:
    explicit Note(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of text in a theme role, cut with an ellipsis to the width it gets.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString& text, qreal px, int weight = 400, ui::Role role = ui::Role::Foreground,
               QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setOpacity(qreal opacity);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    ui::Role m_role;
    qreal m_opacity = 1;
};

// The caption above a card: upper case, small, semibold, muted, letter-spaced.
[[nodiscard]] QWidget* caption(const QString& text);

// `content` at most 760 px wide between the side margins, `top` pixels below the page's top.
[[nodiscard]] QWidget* centered(QWidget* content, int top = 8);

} // namespace share_widgets
