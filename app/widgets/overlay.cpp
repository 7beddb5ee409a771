// Sheets, dialogs and toasts: drawn inside the window over its content, themed from the
// tokens, and awaited as coroutines by the screen that opened them.

#include "widgets/overlay.h"

#include "ui/completion.h"
#include "widgets/reading_order.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Sheets enter by rising from the window's bottom edge to where they were placed.
void riseFromBottom(QWidget* card, QWidget* host, const ui::SheetStyle& s = ui::st::sheet) {
    // Call this after the card has been placed, since its current position becomes the end of the
    // movement. The host's height is the first y below the window, so the card starts just out of
    // sight. The animation is a child of the card and also deletes itself when done.
    auto* rise = new QPropertyAnimation(card, "pos", card);
    rise->setDuration(s.riseMs);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    rise->setStartValue(QPoint(card->x(), host->height()));
    rise->setEndValue(card->pos());
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

constexpr int fadeMs = 150;

// The active window serves only when `from` is null. The result can still be null, and each caller
// then returns without showing anything.
QWidget* hostOf(QWidget* from) {
    QWidget* w = from ? from->window() : nullptr;
    if (!w) w = QApplication::activeWindow();
    return w;
}

// A dimmed layer over the whole window that holds one card. A click on the dim part or
// Escape dismisses it; it follows the window's size.
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget* host) : QWidget(host) {
        setProperty("pelloriaOverlay", true);
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(host->rect());
        // The host's resize events are watched, because a child widget does not follow its
        // parent's size by itself.
        host->installEventFilter(this);
        auto* effect = new QGraphicsOpacityEffect(this);
        // Starts fully transparent, so nothing flashes between show() and the first step of the
        // fade.
        effect->setOpacity(0);
        setGraphicsEffect(effect);
        m_fade = new QPropertyAnimation(effect, "opacity", this);
        m_fade->setDuration(fadeMs);
        setFocusPolicy(Qt::StrongFocus);
        // Its controls are read together, wherever the window's other controls stand.
        ui::readAsGroup(this);
        if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == host->window())
            m_returnFocus = focused;
    }

    // Left empty when the layer must not be dismissed by the user, as for the busy card.
    std::function<void()> onDismiss;
    // A plain pointer is enough: the card is a child of this layer and lives as long as it does.
    QWidget* card = nullptr;
    // What Enter presses when the focus is not on a button of the card.
    QPointer<QAbstractButton> defaultButton;

    // Enter presses the focused button of the card, else the default one.
    bool pressForEnter(QKeyEvent* e) {
        // Both the main Return key and the keypad's Enter count. The key is reported as handled
        // even when no button could be pressed, so it does not travel on to the page behind.
        if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
        auto* focused = card ? qobject_cast<QAbstractButton*>(card->focusWidget()) : nullptr;
        if (focused && focused->isVisible())
            focused->click();
        else if (defaultButton && defaultButton->isEnabled())
            defaultButton->click();
        return true;
    }

    void open() {
        show();
        raise();
        // The keyboard goes where the eyes go: into the card, on its first control (a
        // caller may then pick another).
        if (QWidget* focused = QApplication::focusWidget(); !focused || !isAncestorOf(focused))
            if (!ui::cycleFocusWithin(this, true)) setFocus(Qt::OtherFocusReason);
        // The fade needs explicit end points here, because closeAnimated reuses the same animation
        // in the other direction.
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->start();
    }

    // Fades out and deletes itself; `then` runs once it is gone from the screen.
    void closeAnimated(std::function<void()> then = {}) {
        // Only the first call counts; a later one is ignored together with its `then`. If the
        // layer is destroyed before the fade ends, `then` does not run.
        if (m_closing) return;
        m_closing = true;
        // The keyboard goes back to where it was before the card came (the list, mostly):
        // without this it would stay on the card's buttons until they are deleted, and
        // then be nowhere.
        if (m_returnFocus && m_returnFocus->isVisible() && !isAncestorOf(m_returnFocus))
            m_returnFocus->setFocus(Qt::OtherFocusReason);
        // From here on clicks go to the page behind, although the layer is still fading.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (parentWidget()) parentWidget()->removeEventFilter(this);
        m_fade->stop();
        // Starts from the opacity reached so far: closing at 0.4 during the opening fade goes from
        // 0.4 to 0 without a jump. The cast relies on the effect set in the constructor.
        m_fade->setStartValue(static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->opacity());
        m_fade->setEndValue(0.0);
        // Connected only after stop(), so the end of the opening fade can never hide the layer.
        connect(m_fade, &QPropertyAnimation::finished, this, [this, then = std::move(then)] {
            hide();
            deleteLater();
            if (then) then();
        });
        m_fade->start();
    }

    [[nodiscard]] bool closing() const { return m_closing; }

protected:
    // Returns false so that the host still handles its own events. One resize can place the card
    // twice, here and in resizeEvent, so placeCard has to give the same result when repeated.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placeCard();
        }
        return false;
    }
    void resizeEvent(QResizeEvent*) override { placeCard(); }
    // Tab and Shift+Tab go round the card's controls: the page behind is out of reach
    // while the card is open, for the keyboard as for the mouse.
    bool focusNextPrevChild(bool next) override {
        // Tab pressed in a control of the card arrives here too, as Qt passes the request up
        // through the parents. Returning true in both cases stops Qt from looking for the next
        // control on the page.
        if (!ui::cycleFocusWithin(this, next)) setFocus(Qt::TabFocusReason);
        return true;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), theme::active().scrim);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A plain card does not accept presses, so those on it reach this layer as well; the
        // geometry test keeps them from dismissing it.
        if (card && !card->geometry().contains(e->pos()) && onDismiss) onDismiss();
    }
    // Handles keys when the layer itself has the focus; those from inside the card come to
    // Card::keyPressEvent first. Escape is swallowed even without an onDismiss.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            if (onDismiss) onDismiss();
            return;
        }
        if (pressForEnter(e)) return;
        QWidget::keyPressEvent(e);
    }

public:
    // Replaced by whoever builds the card. The empty default lets the resize handlers call it
    // without a check.
    std::function<void()> placeCard = [] {};

private:
    QPropertyAnimation* m_fade;
    bool m_closing = false;
    // Guarded, because the page may delete this control while the card is open.
    QPointer<QWidget> m_returnFocus;
};

// What a sheet is called for a screen reader: its first line of text (its heading, or
// the name of the item a menu is for), else `fallback`.
QString headingOf(QWidget* content, const QString& fallback) {
    // The content itself is tested before its descendants, since it may be a label. Blank texts
    // are passed over: with a label of spaces followed by "Photos", the name is "Photos".
    if (!content) return fallback;
    QList<QWidget*> widgets = content->findChildren<QWidget*>();
    widgets.prepend(content);
    for (QWidget* w : widgets) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* paragraph = qobject_cast<ui::Paragraph*>(w))
            text = paragraph->text();
        if (!text.trimmed().isEmpty()) return text.trimmed();
    }
    return fallback;
}

// The rounded surface of a dialog or sheet; a sheet's runs below the window's edge
// (`overhang`), so that only its upper corners are round.
class Card : public QWidget {
public:
    Card(QWidget* parent, qreal radius, qreal border, qreal overhang = 0)
        : QWidget(parent), m_radius(radius), m_border(border), m_overhang(overhang) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        QPainterPath path;
        // With an overhang the shape is taller than the widget: a card 300 high with an overhang
        // of 40 draws down to 340, and the widget's edge cuts off the lower corners. This works as
        // long as the overhang is at least the radius.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, m_overhang > 0 ? m_overhang : -0.5);
        path.addRoundedRect(r, m_radius, m_radius);
        p.setPen(QPen(t.border, m_border));
        p.setBrush(t.surface);
        p.drawPath(path);
    }
    // Keys that a focused control leaves alone come here before they reach the layer. Escape stops
    // here whether or not it dismisses anything.
    void keyPressEvent(QKeyEvent* e) override {
        auto* scrim = dynamic_cast<Scrim*>(parentWidget());
        if (e->key() == Qt::Key_Escape) {
            if (scrim && scrim->onDismiss) scrim->onDismiss();
            return;
        }
        if (scrim && scrim->pressForEnter(e)) return;
        QWidget::keyPressEvent(e);
    }

private:
    qreal m_radius;
    qreal m_border;
    qreal m_overhang;
};

// One transient message above the tab bar. With an action it takes clicks: a text button
// runs the action (and closes the message), a small cross dismisses it.
class Toast : public QWidget {
public:
    Toast(QWidget* host, const QString& text, const QString& actionLabel = {},
          std::function<void()> action = {}, const ui::ToastStyle& s = ui::st::toast)
        : QWidget(host), m_st(s), m_text(text), m_actionLabel(actionLabel) {
        setObjectName(u"pelloriaToast"_s);
        // A plain message lets clicks through to the page it covers.
        if (actionLabel.isEmpty()) setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0);
        setGraphicsEffect(effect);
        m_fade = new QPropertyAnimation(effect, "opacity", this);
        m_fade->setDuration(fadeMs);
        if (!actionLabel.isEmpty()) {
            m_button = new ToastButton(actionLabel, this, m_st);
            m_button->setObjectName(u"toastAction"_s);
            m_close = new ToastButton(QString(QChar(char16_t(util::Glyph::Close))), this, m_st, true);
            m_close->setObjectName(u"toastClose"_s);
            m_close->setToolTip(u"Dismiss"_s);
            QPointer<Toast> self(this);
            // The fade starts before the action runs, because the action may show another toast,
            // and that deletes this one.
            connect(m_button, &QAbstractButton::clicked, this, [self, action] {
                if (self) self->fadeOut();
                if (action) action();
            });
            connect(m_close, &QAbstractButton::clicked, this, [this] { fadeOut(); });
        }
        // Placing comes last in the constructor: it reads the buttons' sizes, and the width of the
        // text depends on them.
        host->installEventFilter(this);
        place();
    }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString actionLabel() const { return m_actionLabel; }
    [[nodiscard]] QAbstractButton* actionButton() const { return m_button; }

    // Stays until dismissed or replaced when `visibleMs` is 0.
    void start(int visibleMs) {
        show();
        raise();
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->start();
        // The time counts from the start of the fade-in, so it includes those first 150 ms. The
        // timer is tied to this toast and lapses if the toast is deleted earlier.
        if (visibleMs > 0) QTimer::singleShot(visibleMs, this, [this] { fadeOut(); });
    }

    // The timer, the buttons and hideToast can all ask for this, so only the first request acts.
    // The toast exists until the fade ends, and leaving() tells callers to treat it as gone
    // already.
    void fadeOut() {
        if (m_leaving) return;
        m_leaving = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_fade->stop();
        m_fade->setStartValue(static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->opacity());
        m_fade->setEndValue(0.0);
        connect(m_fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        m_fade->start();
    }
    [[nodiscard]] bool leaving() const { return m_leaving; }

protected:
    // The action and the cross: text in the accent colour, glyph in the toast's text colour.
    class ToastButton : public QAbstractButton {
    public:
        ToastButton(const QString& label, QWidget* parent, const ui::ToastStyle& s, bool glyph = false)
            : QAbstractButton(parent), m_st(s), m_glyph(glyph) {
            setText(label);
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::TabFocus);
        }
        // The cross is a square, while a text button is as wide as its label in the action font
        // plus padding. place() relies on these sizes, as no layout is used.
        [[nodiscard]] QSize sizeHint() const override {
            if (m_glyph) return {m_st.button, m_st.button};
            return {QFontMetrics(m_st.action.font()).horizontalAdvance(text()) + m_st.buttonPad, m_st.button};
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            if (underMouse() || hasFocus()) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme::active().snackHover);
                const qreal in = m_st.buttonInset;
                p.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), m_st.buttonRadius, m_st.buttonRadius);
            }
            // In glyph mode the text is not drawn; the cross is always painted instead.
            if (m_glyph) {
                ui::paintGlyph(p, rect(), util::Glyph::Close, theme::active().snackClose, m_st.closeGlyph);
                return;
            }
            p.setPen(theme::accent());
            p.setFont(m_st.action.font());
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        // Painting asks underMouse(), so entering and leaving only need a repaint.
        void enterEvent(QEnterEvent*) override { update(); }
        void leaveEvent(QEvent*) override { update(); }

    private:
        const ui::ToastStyle& m_st;
        bool m_glyph;
    };

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const theme::Theme& t = theme::active();
        // A theme turns the border off by making its colour fully transparent.
        p.setPen(t.snackBorder.alpha() > 0 ? QPen(t.snackBorder, m_st.border) : QPen(Qt::NoPen));
        p.setBrush(t.snackBackground);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_st.radius, m_st.radius);
        p.setPen(t.snackText);
        p.setFont(m_st.text.font());
        // The right side also gives up the room of the buttons, by the same amount that place()
        // reserved when it measured the text.
        p.drawText(rect().adjusted(m_st.padX, 0, -m_st.padX - buttonsWidth(), 0),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_text);
    }

private:
    // Both buttons are created together, so testing one covers the other.
    [[nodiscard]] int buttonsWidth() const {
        if (!m_button) return 0;
        return m_button->sizeHint().width() + m_close->sizeHint().width() + m_st.buttonsRoom;
    }
    // Works out the size from the wrapped text, then the position, then the buttons. It runs again
    // at each resize of the host, since a narrower window can wrap the message onto more lines.
    void place() {
        QWidget* host = parentWidget();
        const QFontMetrics fm(m_st.text.font());
        const int extra = buttonsWidth();
        const int pads = 2 * m_st.padX;
        const int maxW = qMin(m_st.maxWidth, host->width() - m_st.sideRoom);
        // As tall as the wrapped message needs: the height given here is only a bound.
        const QRect textBox =
            fm.boundingRect(QRect(0, 0, maxW - pads - extra, 1000), Qt::TextWordWrap, m_text);
        // The upper limit wins over the minimum: with a minimum of 280 and only 240 available, the
        // toast is 240 wide and stays inside the window.
        const int w = qMin(maxW, qMax(m_st.minWidth, textBox.width() + pads + extra));
        const int h = qMax(m_st.minHeight, textBox.height() + 2 * m_st.padY);
        // Above the tab bar, so it never covers the navigation.
        setGeometry((host->width() - w) / 2, host->height() - h - m_st.aboveBottom, w, h);
        if (m_button) {
            const QSize c = m_close->sizeHint();
            // Buttons are set from right to left: the cross at the right edge first, then the
            // action measured from the cross's left side.
            m_close->setGeometry(w - c.width() - m_st.closeRight, (h - c.height()) / 2, c.width(),
                                 c.height());
            const QSize b = m_button->sizeHint();
            m_button->setGeometry(m_close->x() - b.width() - m_st.buttonGap, (h - b.height()) / 2, b.width(),
                                  b.height());
        }
    }

    const ui::ToastStyle& m_st;
    QString m_text;
    QString m_actionLabel;
    QPropertyAnimation* m_fade;
    ToastButton* m_button = nullptr;
    ToastButton* m_close = nullptr;
    bool m_leaving = false;
};

// Shared by all windows, so a message in one replaces a message in another. It becomes null by
// itself when a toast is deleted after its fade.
QPointer<Toast> g_toast;

} // namespace

namespace util {

void toast(QWidget* from, const QString& message) {
    QWidget* host = hostOf(from);
    if (!host) return;
    // One message at a time: the new one replaces the old at once.
    if (g_toast) delete g_toast.data();
    auto* t = new Toast(host, message);
    g_toast = t;
    t->start(ui::st::toast.visibleMs);
}

void toastWithAction(QWidget* from, const QString& message, const QString& actionLabel,
                     std::function<void()> action) {
    QWidget* host = hostOf(from);
    if (!host) return;
    if (g_toast) delete g_toast.data();
    auto* t = new Toast(host, message, actionLabel, std::move(action));
    g_toast = t;
    // Zero sets no timer: the toast stays until a button, hideToast or a newer message removes it.
    t->start(0);
}

void hideToast() {
    if (g_toast) g_toast->fadeOut();
}

// A toast that is fading out counts as none, here and in the two functions below, though g_toast
// still points to it.
QString currentToast() {
    return g_toast && !g_toast->leaving() ? g_toast->text() : QString();
}

QString currentToastAction() {
    return g_toast && !g_toast->leaving() ? g_toast->actionLabel() : QString();
}

bool triggerToastAction() {
    if (!g_toast || g_toast->leaving() || !g_toast->actionButton()) return false;
    // Goes through the real button, so the toast closes and the action runs just as for a mouse
    // click.
    g_toast->actionButton()->click();
    return true;
}

namespace {

// The pieces of a dialog that its opener fills in. They all belong to the scrim and must not be
// used once it has closed.
struct DialogParts {
    Scrim* scrim;
    Card* card;
    QVBoxLayout* body;
    QHBoxLayout* buttons;
};

// Builds the frame common to the dialogs: heading, an empty body and a row for buttons. It is
// neither shown nor wired; the caller adds its content, sets onDismiss, and then calls open() and
// placeCard().
DialogParts makeDialog(QWidget* host, const QString& title, const ui::DialogStyle& s = ui::st::dialog) {
    auto* scrim = new Scrim(host);
    scrim->setAccessibleName(title);
    auto* card = new Card(scrim, s.radius, s.border);
    scrim->card = card;
    // Narrow windows shrink the card: a width of 400 in a window of 360 with a side room of 48
    // gives 312.
    card->setFixedWidth(qMin(s.width, host->width() - s.sideRoom));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(s.margins);
    col->setSpacing(0);
    auto* heading = new ui::Text(title, s.title);
    heading->setWordWrap(true);
    heading->setObjectName(u"dialogTitle"_s);
    col->addWidget(heading);
    col->addSpacing(s.afterTitle);
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    col->addLayout(body);
    col->addSpacing(s.beforeButtons);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(s.buttonSpacing);
    // The leading stretch pushes the buttons added later to the right.
    buttons->addStretch(1);
    col->addLayout(buttons);
    // The size is settled first because the position depends on it. In a window 800 high, a card
    // of 200 with a lift of 40 stands at y 260; at a height of 220 the sum gives -30, and topRoom
    // is used instead. The plain pointers are fine as the scrim itself holds this function.
    scrim->placeCard = [scrim, card, topRoom = s.topRoom, lift = s.lift] {
        card->adjustSize();
        card->move((scrim->width() - card->width()) / 2,
                   qMax(topRoom, (scrim->height() - card->height()) / 2 - lift));
    };
    return {scrim, card, body, buttons};
}

// The dialog's two buttons, "Cancel" then the action, under the names tests and the
// keyboard handling look for.
struct DialogButtons {
    ui::Button* cancel;
    ui::Button* ok;
};
// Only creates the buttons; each caller connects them to its own way of finishing.
DialogButtons addButtons(const DialogParts& d, const QString& action,
                         ui::Button::Variant variant = ui::Button::Variant::Filled) {
    auto* cancel = new ui::Button(u"Cancel"_s, ui::Button::Variant::Text);
    auto* ok = new ui::Button(action, variant);
    ok->setObjectName(u"dialogConfirm"_s);
    cancel->setObjectName(u"dialogCancel"_s);
    d.buttons->addWidget(cancel);
    d.buttons->addWidget(ok);
    return {cancel, ok};
}

} // namespace

// The texts are taken by value because a coroutine may outlive the caller's strings. Without a
// window the answer is false at once.
QCoro::Task<bool> confirm(QWidget* from, QString title, QString message, QString action,
                          bool danger) {
    QWidget* host = hostOf(from);
    if (!host) co_return false;
    const Completion<bool> answer;
    DialogParts d = makeDialog(host, title);
    auto* text = new ui::Text(message, ui::st::dialog.message, ui::Role::Muted);
    text->setWordWrap(true);
    text->setObjectName(u"dialogMessage"_s);
    d.body->addWidget(text);
    const auto [cancel, ok] =
        addButtons(d, action, danger ? ui::Button::Variant::Danger : ui::Button::Variant::Filled);
    QPointer<Scrim> scrim = d.scrim;
    // The one way out for the buttons and for dismissal. It records the answer before starting the
    // fade, and the guard covers a scrim that has already been destroyed.
    auto finish = [scrim, answer](bool value) {
        answer.complete(value);
        if (scrim) scrim->closeAnimated();
    };
    d.scrim->onDismiss = [finish] { finish(false); };
    QObject::connect(cancel, &QPushButton::clicked, d.scrim, [finish] { finish(false); });
    QObject::connect(ok, &QPushButton::clicked, d.scrim, [finish] { finish(true); });
    d.scrim->defaultButton = ok;
    // Closing the window or tearing the screen down answers "no".
    QObject::connect(d.scrim, &QObject::destroyed, [answer] { answer.complete(false); });
    d.scrim->open();
    d.scrim->placeCard();
    // Moves the focus from the card's first control, where open() put it, to the confirming
    // button.
    ok->setFocus();
    co_return co_await answer.wait();
}

// An empty optional means cancelled, while an empty string means the user accepted an empty field;
// callers have to tell the two apart.
QCoro::Task<std::optional<QString>> askText(QWidget* from, QString title, AskTextOptions options) {
    QWidget* host = hostOf(from);
    if (!host) co_return std::nullopt;
    const Completion<std::optional<QString>> answer;
    DialogParts d = makeDialog(host, title);
    auto* field = new QLineEdit(options.initial);
    field->setObjectName(u"dialogField"_s);
    field->setPlaceholderText(options.hint);
    d.body->addWidget(field);
    const auto [cancel, ok] = addButtons(d, options.action);
    QPointer<Scrim> scrim = d.scrim;
    auto finish = [scrim, answer](std::optional<QString> value) {
        answer.complete(std::move(value));
        if (scrim) scrim->closeAnimated();
    };
    // Surrounding spaces are dropped, so " Trip " is returned as "Trip". The field pointer holds
    // because the connections using this end with the scrim, which owns the field.
    auto accept = [finish, field] { finish(field->text().trimmed()); };
    d.scrim->onDismiss = [finish] { finish(std::nullopt); };
    QObject::connect(cancel, &QPushButton::clicked, d.scrim, [finish] { finish(std::nullopt); });
    QObject::connect(ok, &QPushButton::clicked, d.scrim, accept);
    d.scrim->defaultButton = ok;
    QObject::connect(field, &QLineEdit::returnPressed, d.scrim, accept);
    // This fires after a normal close as well, when the fade has deleted the scrim. The code
    // therefore depends on the first completed value being the one that stands; the same goes for
    // the other dialogs and sheets.
    QObject::connect(d.scrim, &QObject::destroyed, [answer] { answer.complete(std::nullopt); });
    d.scrim->open();
    d.scrim->placeCard();
    // The part to preselect is worked out from the initial text; with a length of zero the caret
    // goes to the start instead.
    const auto [start, length] = askTextSelection(options.initial);
    field->setFocus();
    if (length > 0)
        field->setSelection(start, length);
    else
        field->setCursorPosition(0);
    co_return co_await answer.wait();
}

// The answer has one text for each field, in the order of options.fields, and an empty optional
// when cancelled. Unlike askText, it returns the texts untrimmed.
QCoro::Task<std::optional<QStringList>> askForm(QWidget* from, QString title,
                                                FormOptions options) {
    QWidget* host = hostOf(from);
    if (!host) co_return std::nullopt;
    const Completion<std::optional<QStringList>> answer;
    const ui::DialogStyle& s = ui::st::dialog;
    DialogParts d = makeDialog(host, title, s);
    if (!options.message.isEmpty()) {
        auto* text = new ui::Text(options.message, s.message, ui::Role::Muted);
        text->setWordWrap(true);
        text->setObjectName(u"dialogMessage"_s);
        d.body->addWidget(text);
        d.body->addSpacing(s.afterMessage);
    }
    QList<QLineEdit*> fields;
    for (const FormField& f : options.fields) {
        auto* field = new QLineEdit(f.initial);
        field->setObjectName(f.objectName);
        field->setPlaceholderText(f.placeholder);
        field->setInputMethodHints(f.hints);
        if (f.leading) {
            // The pixmap is made in device pixels and then told its ratio, so painting can use
            // logical units: an icon of 20 on a screen with ratio 2 has 40 by 40 pixels and looks
            // sharp. Its colour is fixed at this moment and does not follow a later theme change.
            QPixmap icon(QSize(s.fieldIcon, s.fieldIcon) * host->devicePixelRatioF());
            icon.setDevicePixelRatio(host->devicePixelRatioF());
            // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
            icon.fill(Qt::transparent);
            QPainter p(&icon);
            p.setRenderHint(QPainter::Antialiasing);
            ui::paintGlyph(p, QRectF(0, 0, s.fieldIcon, s.fieldIcon), *f.leading, Tok::of(host).muted,
                           s.fieldGlyph);
            // Painting has to end before the pixmap is copied into the icon.
            p.end();
            field->addAction(QIcon(icon), QLineEdit::LeadingPosition);
        }
        // The gap goes between fields only, not above the first.
        if (!fields.isEmpty()) d.body->addSpacing(s.fieldGap);
        d.body->addWidget(field);
        fields << field;
    }
    const auto [cancel, ok] = addButtons(d, options.action);
    QPointer<Scrim> scrim = d.scrim;
    auto finish = [scrim, answer](std::optional<QStringList> value) {
        answer.complete(std::move(value));
        if (scrim) scrim->closeAnimated();
    };
    d.scrim->onDismiss = [finish] { finish(std::nullopt); };
    QObject::connect(cancel, &QPushButton::clicked, d.scrim, [finish] { finish(std::nullopt); });
    QObject::connect(ok, &QPushButton::clicked, d.scrim, [finish, fields] {
        QStringList texts;
        for (QLineEdit* f : fields)
            texts << f->text();
        finish(texts);
    });
    QObject::connect(d.scrim, &QObject::destroyed, [answer] { answer.complete(std::nullopt); });
    d.scrim->open();
    d.scrim->placeCard();
    // A negative or too large index, such as -1, means that no field gets the focus.
    if (options.focus >= 0 && options.focus < fields.size())
        fields.at(options.focus)->setFocus();
    else
        d.scrim->setFocus(); // keeps Escape working without putting a caret anywhere
    co_return co_await answer.wait();
}

} // namespace util

namespace ui {

namespace {

// The grip at the top of a sheet; dragging it (or the sheet) down far enough closes it.
class SheetCard : public Card {
public:
    explicit SheetCard(QWidget* parent, const SheetStyle& s = st::sheet)
        : Card(parent, s.radius, s.border, s.overhang), m_st(s) {}
    // Called once a downward drag has passed the limit; while it is empty, the sheet slides back
    // instead.
    std::function<void()> onDragClose;
    // The y at which the sheet stands when not dragged. placeCard must refresh it at each
    // placement, or a drag would start from an outdated position.
    int restY = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        Card::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Tok::of(this).borderStrong);
        p.drawRoundedRect(QRectF(QPointF((width() - m_st.grip.width()) / 2.0, m_st.gripTop), m_st.grip),
                          m_st.gripRadius, m_st.gripRadius);
    }
    // Measured in global coordinates, because the card moves under the pointer and local ones
    // would shift with it.
    void mousePressEvent(QMouseEvent* e) override { m_pressY = e->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_pressY < 0) return;
        // Upward movement is clamped to zero, so the sheet never leaves the bottom edge. Pressed
        // at 500 and now at 560, with restY 300, it stands at 360.
        const int dy = qMax(0, static_cast<int>(e->globalPosition().y() - m_pressY));
        move(x(), restY + dy);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (m_pressY < 0) return;
        const qreal dy = e->globalPosition().y() - m_pressY;
        m_pressY = -1;
        // The limit itself is not enough: with dragClose 80, a drag of 80 returns to rest and one
        // of 81 closes.
        if (dy > m_st.dragClose && onDragClose)
            onDragClose();
        else
            move(x(), restY);
    }

private:
    const SheetStyle& m_st;
    // Negative while no drag is under way.
    qreal m_pressY = -1;
};

} // namespace

// Shows rows in a sheet and finishes when it is closed, whether by a row, a dismissal, a drag or
// the window going away. The builder runs once, after the window is found, and may be empty.
QCoro::Task<void> showMenuSheet(QWidget* from, std::function<QList<QWidget*>()> builder,
                                QWidget* header) {
    QWidget* host = hostOf(from);
    if (!host) co_return;
    const Completion<bool> closed;
    auto* scrim = new Scrim(host);
    scrim->setObjectName(u"menuSheet"_s);
    scrim->setAccessibleName(headingOf(header, u"Menu"_s));
    auto* card = new SheetCard(scrim);
    scrim->card = card;
    auto* col = new QVBoxLayout(card);
    const SheetStyle& s = st::sheet;
    col->setContentsMargins(s.menuMargins);
    col->setSpacing(0);
    if (header) {
        col->addWidget(header);
        struct Line : QWidget {
            void paintEvent(QPaintEvent*) override {
                QPainter(this).fillRect(rect(), Tok::of(this).border);
            }
        };
        auto* line = new Line;
        line->setFixedHeight(s.headerLine);
        col->addSpacing(s.headerGap);
        col->addWidget(line);
        col->addSpacing(s.headerGap);
    }
    QPointer<Scrim> guard = scrim;
    // `closed` is completed as the fade begins, while `then` waits for its end. If the scrim is
    // already gone there is no fade to wait for, and `then` runs directly.
    auto close = [guard, closed](std::function<void()> then) {
        closed.complete(true);
        if (guard)
            guard->closeAnimated(std::move(then));
        else if (then)
            then();
    };
    const QList<QWidget*> rows = builder ? builder() : QList<QWidget*>{};
    for (QWidget* row : rows) {
        // Menu rows get their action run after the sheet has left the screen, so an action that
        // opens a dialog does not open it under a fading sheet. Other widgets are added unchanged
        // and do not close the sheet.
        if (auto* menuRow = qobject_cast<MenuRow*>(row))
            menuRow->setActionRunner(
                [close](std::function<void()> action) { close(std::move(action)); });
        col->addWidget(row);
    }
    scrim->onDismiss = [close] { close({}); };
    card->onDragClose = [close] { close({}); };
    QObject::connect(scrim, &QObject::destroyed, [closed] { closed.complete(true); });
    QPointer<SheetCard> cardGuard = card;
    // Width comes first, as the height of wrapped content depends on it. A card 300 high in a
    // window of 800 then rests at y 500, flush with the bottom edge.
    scrim->placeCard = [guard, cardGuard, width = s.width] {
        if (!guard || !cardGuard) return;
        const int w = qMin(width, guard->width());
        cardGuard->setFixedWidth(w);
        cardGuard->adjustSize();
        cardGuard->restY = guard->height() - cardGuard->height();
        cardGuard->move((guard->width() - w) / 2, cardGuard->restY);
    };
    scrim->open();
    scrim->placeCard();
    // Must follow placeCard(), whose position is where the rise ends.
    riseFromBottom(card, host);
    if (!rows.isEmpty()) rows.first()->setFocus();
    co_await closed.wait();
}

// Shows one widget made by `build`, which receives a function to close the sheet from inside. A
// heightFraction above zero fixes the height as a share of the window, so 0.5 of 800 gives 400;
// otherwise the content decides.
QCoro::Task<void> showSheet(QWidget* from, std::function<QWidget*(std::function<void()>)> build,
                            qreal heightFraction) {
    QWidget* host = hostOf(from);
    if (!host) co_return;
    const Completion<bool> closed;
    auto* scrim = new Scrim(host);
    scrim->setObjectName(u"sheet"_s);
    auto* card = new SheetCard(scrim);
    scrim->card = card;
    auto* col = new QVBoxLayout(card);
    const SheetStyle& s = st::sheet;
    col->setContentsMargins(s.margins);
    QPointer<Scrim> guard = scrim;
    // The content may keep this and call it late or twice: the guard covers a deleted scrim, and
    // closeAnimated ignores repeats.
    auto close = [guard, closed] {
        closed.complete(true);
        if (guard) guard->closeAnimated();
    };
    QWidget* content = build(close);
    col->addWidget(content);
    scrim->setAccessibleName(headingOf(content, u"Sheet"_s));
    scrim->onDismiss = close;
    card->onDragClose = close;
    QObject::connect(scrim, &QObject::destroyed, [closed] { closed.complete(true); });
    QPointer<SheetCard> cardGuard = card;
    scrim->placeCard = [guard, cardGuard, heightFraction, width = s.width] {
        if (!guard || !cardGuard) return;
        const int w = qMin(width, guard->width());
        cardGuard->setFixedWidth(w);
        if (heightFraction > 0)
            cardGuard->setFixedHeight(int(guard->height() * heightFraction));
        else
            cardGuard->adjustSize();
        cardGuard->restY = guard->height() - cardGuard->height();
        cardGuard->move((guard->width() - w) / 2, cardGuard->restY);
    };
    scrim->open();
    scrim->placeCard();
    riseFromBottom(card, host);
    co_await closed.wait();
}

// The caller fills the body and the button row and decides which control calls `finish` with true
// or false. Dismissal and destruction answer false.
QCoro::Task<bool> showDialog(
    QWidget* from, const QString& title,
    std::function<void(QVBoxLayout*, QHBoxLayout*, std::function<void(bool)>)> build) {
    QWidget* host = hostOf(from);
    if (!host) co_return false;
    const Completion<bool> answer;
    util::DialogParts d = util::makeDialog(host, title);
    QPointer<Scrim> scrim = d.scrim;
    auto finish = [scrim, answer](bool value) {
        answer.complete(value);
        if (scrim) scrim->closeAnimated();
    };
    // Runs before open(), so that the first control it adds can receive the focus.
    build(d.body, d.buttons, finish);
    d.scrim->onDismiss = [finish] { finish(false); };
    QObject::connect(d.scrim, &QObject::destroyed, [answer] { answer.complete(false); });
    d.scrim->open();
    d.scrim->placeCard();
    co_return co_await answer.wait();
}

// Not a coroutine: it returns at once with the function that closes the card, which may be called
// more than once. Without a window that function does nothing, so callers need no check.
std::function<void()> showBusy(QWidget* from, std::function<void()> onCancel) {
    QWidget* host = hostOf(from);
    if (!host) return [] {};
    auto* scrim = new Scrim(host);
    scrim->setObjectName(u"busyDialog"_s);
    const BusyDialogStyle& s = st::busyDialog;
    auto* card = new Card(scrim, st::dialog.radius, st::dialog.border);
    scrim->card = card;
    auto* col = new QVBoxLayout(card);
    QMargins margins = s.margins;
    if (onCancel) margins.setBottom(s.bottomWithCancel);
    col->setContentsMargins(margins);
    col->setSpacing(s.spacing);
    col->addWidget(new Spinner(nullptr, s.spinner), 0, Qt::AlignHCenter);
    QPointer<Scrim> guard = scrim;
    auto close = [guard] {
        if (guard) guard->closeAnimated();
    };
    if (onCancel) {
        auto* cancel = new Button(u"Cancel"_s, Button::Variant::Text);
        cancel->setObjectName(u"busyCancel"_s);
        // The card starts to close before onCancel runs, so the callback need not close it.
        QObject::connect(cancel, &QPushButton::clicked, scrim, [close, onCancel] {
            close();
            onCancel();
        });
        col->addWidget(cancel, 0, Qt::AlignHCenter);
        scrim->defaultButton = cancel;
    }
    // No onDismiss: the operation behind it decides when it closes.
    scrim->placeCard = [guard, card] {
        if (!guard) return;
        card->adjustSize();
        card->move((guard->width() - card->width()) / 2, (guard->height() - card->height()) / 2);
    };
    scrim->open();
    scrim->placeCard();
    // The focus rests on the layer and not on the Cancel button, so Space does not cancel; Enter
    // still does, through defaultButton.
    scrim->setFocus();
    return close;
}

} // namespace ui
