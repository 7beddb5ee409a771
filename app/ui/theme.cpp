/*
 * Builds the light and dark looks and puts them on the running application. A look is a Theme:
 * colours derived from a token set, a palette for stock widgets and one style sheet. install()
 * comes first: it keeps the platform's palette, loads the fonts, applies the resolved brightness
 * and then hooks up the theme choice and the system's own changes. Those changes lead to apply(),
 * which sets the shared g_current, restyles the application and tells listeners. Painting code
 * reads the result through active() and Tok::of(), which both go by g_current.
 */
#include "ui/theme.h"

#include "theme_choice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSettings>
#include <QStyleFactory>
#include <QWidget>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// fromRgba keeps the top byte as alpha, which the plain QColor(QRgb) constructor drops;
// translucent tokens such as 0x0DFFFFFF need it.
QColor argb(QRgb v) {
    return QColor::fromRgba(v);
}

// Writes a colour for the style sheet with alpha as a fraction of three decimals: 0x0DFFFFFF has
// alpha 13 of 255 and becomes rgba(255,255,255,0.051).
QString css(const QColor& c) {
    return u"rgba(%1,%2,%3,%4)"_s
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

// Written only by install() and apply(); the cached Theme is checked against it on each read.
Brightness g_current = Brightness::Light;
bool g_installed = false;
// Stays false until loadFonts() has registered the icon font, and glyph() returns fallback
// characters while it is.
bool g_iconFont = false;
// The palette the platform gave before the app replaced it: what "system" means where no
// better source answers.
QPalette g_systemPalette;

// Created on first use, so it does not depend on the order in which static objects are set up.
ThemeNotifier& notifierObject() {
    static ThemeNotifier n;
    return n;
}

// Cross-fades from the old look to the new one, so a switch reads as one calm change
// rather than a flash of half-restyled widgets.
void crossFade(QWidget* window) {
    // A hidden or empty window has no old look to fade from.
    if (!window || !window->isVisible() || window->size().isEmpty()) return;
    auto* shot = new QLabel(window);
    // The picture must be taken while the old palette and style sheet are still set, which is why
    // apply() calls this before changing anything.
    shot->setPixmap(window->grab());
    shot->setGeometry(window->rect());
    // Clicks reach the real widgets below while the picture fades.
    shot->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new QGraphicsOpacityEffect(shot);
    effect->setOpacity(1.0);
    shot->setGraphicsEffect(effect);
    shot->show();
    shot->raise();
    // The label owns both the effect and the animation, so deleting it at the end frees all three;
    // if the window goes first, it takes them along as its children.
    auto* anim = new QPropertyAnimation(effect, "opacity", shot);
    anim->setDuration(200);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    QObject::connect(anim, &QPropertyAnimation::finished, shot, &QObject::deleteLater);
    anim->start();
}

// A fixed Light or Dark choice ignores the system. With an unchanged brightness apply() still sets
// the palette and style sheet again, but without the fade.
void followSystem() {
    if (ThemeChoice::mode().value() == ThemeMode::System)
        theme::apply(theme::systemPrefersDark() ? Brightness::Dark : Brightness::Light);
}

#ifdef Q_OS_LINUX
// Linux desktops publish the user's light or dark preference through the desktop portal;
// Qt of this generation reports no colour scheme of its own, and the palette it gave at
// start-up never changes. So the preference is asked once and then followed as it changes.
class PortalColorScheme : public QObject {
    Q_OBJECT
public:
    // Subscribes first and asks for the present value second, so a change between the two is not
    // missed. Without a session bus the preference stays empty and systemPrefersDark() falls back
    // to the start-up palette.
    explicit PortalColorScheme(QObject* parent) : QObject(parent) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // The whole message is taken: a slot with a variant parameter is not matched here.
        bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    u"SettingChanged"_s, u"ssv"_s, this,
                    SLOT(settingChanged(QDBusMessage)));
        QDBusMessage read = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
            u"Read"_s);
        read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
        // Asked without blocking start-up: a desktop without the portal simply never answers.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        // The call gives up after 2000 ms and then finishes with an error, which leaves the
        // preference as it was. With `this` as context the callback is dropped once this object is
        // gone.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            // Deferred, because the watcher is the sender of the signal being handled.
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) return;
            take(reply.value().variant());
        });
    }
    // True for dark, false for light, none when the desktop states no preference.
    static std::optional<bool>& preference() {
        // Static, so that systemPrefersDark() can read it without holding the object; it is empty
        // until take() stores an answer.
        static std::optional<bool> p;
        return p;
    }

private slots:
    // The signal carries a namespace, a key and a value, and is sent for other settings too, so
    // all but the colour scheme are passed over.
    void settingChanged(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() == 3 && args.at(0).toString() == QLatin1StringView(kNamespace) &&
            args.at(1).toString() == QLatin1StringView(kKey))
            take(args.at(2));
    }

private:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    // The namespace and key serve both the first read and the filter in settingChanged(), so the
    // two stay in step.
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    void take(QVariant value) {
        // "Read" wraps the value in one more variant than the change signal does.
        while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        // 1 gives dark and 2 gives light; another number, or a value that is no number, leaves
        // this empty and so clears an earlier preference.
        std::optional<bool> next;
        if (ok && scheme == 1) next = true;
        if (ok && scheme == 2) next = false;
        // An unchanged answer ends here, which spares a restyle of the whole application: a first
        // reply without a preference matches the empty start value.
        if (next == preference()) return;
        // Stored before followSystem(), which reads it back through systemPrefersDark().
        preference() = next;
        followSystem();
    }
};
#endif

// Follows theme changes that the platform reports to the application object itself.
class SystemThemeWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    // A filter on the application sees the events of its other objects as well, hence the test for
    // qApp. The base class returns false, so the event still goes on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ThemeChange) followSystem();
        return QObject::eventFilter(watched, event);
    }
};

// Marks the item views that Qt shows as windows of their own (a line edit's completion
// popup, which has no parent to take a background from), so that the style sheet can give
// them one.
class StockPopups : public QObject {
public:
    using QObject::QObject;

protected:
    // Runs for every event that reaches the application filter, so the cheap tests on event type
    // and widget come before the cast. Views inside another window and views already marked are
    // left alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || !view->isWindow() || view->property("stockPopup").toBool()) return false;
        // The mark has to be set before the view is polished again, because the style sheet's
        // stockPopup selector is matched against the property at that time.
        view->setProperty("stockPopup", true);
        view->style()->unpolish(view);
        view->style()->polish(view);
        // False even after marking, so that the view still receives its Show event.
        return false;
    }
};

} // namespace

// Several of these tokens are white with a low alpha, so they lighten whatever they are painted
// on; 0x1AFFFFFF is white at 26 of 255, about 10 %.
const Tok& Tok::dark() {
    static const Tok t{argb(0xFF09090B), argb(0xFF111111), argb(0x0DFFFFFF), argb(0x1AFFFFFF),
                       argb(0x33FFFFFF), argb(0xFFFAFAFA), argb(0xFFA1A1AA), argb(0x0DFFFFFF)};
    return t;
}

// All of these are opaque, unlike the dark set, so flattening them in buildTheme() changes
// nothing.
const Tok& Tok::light() {
    static const Tok t{argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFFFAFAFA), argb(0xFFE4E4E7),
                       argb(0xFFE4E4E7), argb(0xFF09090B), argb(0xFF52525B), argb(0xFFF4F4F5)};
    return t;
}

// The widget is ignored, as one brightness holds for the whole application. The reference stays
// valid after a switch but still shows the old look's colours, so fetch it anew for each paint.
const Tok& Tok::of(const QWidget*) {
    return g_current == Brightness::Dark ? dark() : light();
}

namespace theme {

// Multiplies the alpha instead of replacing it: an opaque colour with 0.05 gets 0.05, while one
// already at 0.5 ends at 0.025.
QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// Only computes; nothing changes on screen until apply() sets the result. The order matters:
// tokens first, then the colours derived from them, then the palette and style sheet that use
// both.
Theme buildTheme(Brightness brightness) {
    const bool dark = brightness == Brightness::Dark;
    Theme t{};
    t.brightness = brightness;
    t.tok = dark ? Tok::dark() : Tok::light();
    // A wash must show on the page it sits on: the light theme's fill is almost its
    // background, so the light look washes with its `subtle` token instead.
    t.hoverWash = dark ? t.tok.fill : t.tok.subtle;
    t.pressWash = t.tok.border;
    t.segmentHover = withAlpha(t.tok.foreground, 0.05);
    t.selectedRow = withAlpha(accent(), 0.10);
    t.dropTarget = withAlpha(accent(), 0.16);
    // The viewers are black in both looks, so their washes come from the dark tokens.
    t.viewerWash = Tok::dark().fill;
    t.viewerPress = Tok::dark().border;
    t.snackBackground = argb(dark ? 0xFF18181B : 0xFF09090B);
    t.snackText = argb(0xFFFAFAFA);
    t.snackBorder = dark ? t.tok.border : QColor(Qt::transparent);
    t.snackHover = QColor(255, 255, 255, 28);
    t.snackClose = argb(0xFFD4D4D8);
    t.linearTrack = argb(dark ? 0xFF27272A : 0xFFF4F4F5);
    t.scrim = QColor(0, 0, 0, dark ? 150 : 90);
    // The cast truncates: 255 × 0.54 is 137.7 and gives an alpha of 137.
    t.shareScrim = QColor(0, 0, 0, int(255 * 0.54));
    t.onAccent = argb(0xFFFFFFFF);
    t.success = argb(0xFF22C55E);
    t.downloadTint = argb(0xFF06B6D4);
    t.passwordTint = argb(0xFFA855F7);
    const Tok& k = t.tok;

    // Stock widgets draw from the palette; translucent tokens are flattened onto the
    // background because some styles ignore alpha in palette roles.
    auto flat = [&](const QColor& c) {
        // Ordinary blending per channel: white at alpha 26/255 over a background red of 9 gives 26
        // + 9 × 0.898, about 34. An opaque colour comes back unchanged.
        const qreal a = c.alphaF();
        return QColor::fromRgbF(c.redF() * a + k.background.redF() * (1 - a),
                                c.greenF() * a + k.background.greenF() * (1 - a),
                                c.blueF() * a + k.background.blueF() * (1 - a));
    };
    QPalette p;
    // The groups differ only in the three text roles, which turn muted when disabled. Each role is
    // set for each group, so none keeps a colour from the default palette.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, k.background);
        p.setColor(group, QPalette::Base, k.background);
        p.setColor(group, QPalette::AlternateBase, flat(k.fill));
        p.setColor(group, QPalette::Button, k.surface);
        p.setColor(group, QPalette::WindowText, disabled ? k.muted : k.foreground);
        p.setColor(group, QPalette::Text, disabled ? k.muted : k.foreground);
        p.setColor(group, QPalette::ButtonText, disabled ? k.muted : k.foreground);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, k.muted);
        // This one stays translucent, so selected text can keep the normal foreground colour.
        p.setColor(group, QPalette::Highlight, withAlpha(accent(), 0.3));
        p.setColor(group, QPalette::HighlightedText, k.foreground);
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::ToolTipBase, t.snackBackground);
        p.setColor(group, QPalette::ToolTipText, t.snackText);
        p.setColor(group, QPalette::Mid, flat(k.border));
        p.setColor(group, QPalette::Midlight, flat(k.border));
        p.setColor(group, QPalette::Dark, flat(k.borderStrong));
        p.setColor(group, QPalette::Light, k.surface);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 80));
    }
    t.palette = p;

    const QColor fg = k.foreground;
    QColor fgHover = withAlpha(fg, 0.86);
    QString s;
    // Rules are appended in order, and between selectors of equal weight the later one wins, so
    // moving a block can change the look.
    s += u"QWidget { font-family: 'Geist'; }\n"_s;
    // Placeholders are filled by number, not by where they stand: %2 is the border and %3 the
    // text. In the light look the border takes the background's colour and so does not show.
    s += u"QToolTip { background: %1; color: %3; border: 1px solid %2; border-radius: 6px;"
             " padding: 4px 8px; font-size: 12px; }\n"_s
             .arg(css(t.snackBackground), css(dark ? k.border : t.snackBackground), css(t.snackText));
    s += u"QPushButton { border-radius: 8px; padding: 0px 16px; min-height: 44px; font-size: 14px;"
        " font-weight: 500; outline: none; }\n"_s;
    // Variants are matched by the button's `variant` property; a button without one gets only the
    // shared shape above. Changing the property on a button already shown needs a repolish to take
    // effect.
    s += u"QPushButton[variant=\"filled\"] { background: %1; color: %2; border: none; }\n"
             "QPushButton[variant=\"filled\"]:hover { background: %3; }\n"
             "QPushButton[variant=\"filled\"]:disabled { background: %4; color: %5; }\n"_s
             .arg(css(fg), css(k.background), css(fgHover), css(k.fill), css(k.muted));
    s += u"QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
                        " border: 1px solid %2; }\n"
                        "QPushButton[variant=\"outlined\"]:hover { background: %3; }\n"_s
             .arg(css(fg), css(k.borderStrong), css(t.hoverWash));
    s += u"QPushButton[variant=\"text\"] { background: transparent; color: %1; border: none; }\n"
             "QPushButton[variant=\"text\"]:hover { background: %2; }\n"_s
             .arg(css(fg), css(t.hoverWash));
    s += u"QPushButton[variant=\"danger\"] { background: %1; color: %3; border: none; }\n"
             "QPushButton[variant=\"danger\"]:hover { background: %2; }\n"_s
             .arg(css(error()), css(error().darker(110)), css(t.onAccent));
    // Has to follow the variant rules: a pseudo-state weighs as much as an attribute, so coming
    // later lets this border replace their `border: none`.
    s += u"QPushButton:focus { border: 2px solid %1; }\n"_s
             .arg(css(withAlpha(accent(), 0.6)));
    // On focus the border grows by 1 px and the padding shrinks by 1 px, so the text stays put: 1
    // + 11 and 2 + 10 are both 12. The address rule weighs as much as the focus rule and comes
    // after it, so that field stays borderless with the focus.
    s += u"QLineEdit { background: transparent; color: %1; border: 1px solid %2; "
                        "border-radius: 8px;"
                        " padding: 11px 12px; font-size: 14px; selection-background-color: %3; "
                        "selection-color: %1; }\n"
                        "QLineEdit:focus { border: 2px solid %4; padding: 10px 11px; }\n"
                        // A password is shown as bullets, whatever the style's own mark.
                        "QLineEdit { lineedit-password-character: 8226; }\n"
                        "QLineEdit[variant=\"bare\"], QLineEdit[variant=\"bare\"]:focus { border: "
                        "none; padding: 0px;"
                        " font-size: 16px; }\n"
                        "QLineEdit[variant=\"address\"] { border: none; padding: 0px; font-size: "
                        "12.5px; color: %5; }\n"_s
             .arg(css(fg), css(k.borderStrong), css(withAlpha(accent(), 0.3)), css(accent()),
                  css(k.muted));
    // A type selector also matches subclasses, so this clears item views and text edits too; the
    // more specific rules further down give some of them a border or background again.
    s += u"QScrollArea, QAbstractScrollArea { background: transparent; border: none; }\n"_s;
    // Menus Qt draws itself (the tray's, where the desktop does not draw it).
    s += u"QMenu { background: %1; color: %2; border: 1px solid %3; padding: 6px;"
                        " font-size: 14px; }\n"
                        "QMenu::item { padding: 8px 28px 8px 12px; border-radius: 6px; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QMenu::item:disabled { color: %5; }\n"
                        "QMenu::separator { height: 1px; background: %3; margin: 6px 4px; }\n"_s
             .arg(css(k.surface), css(fg), css(k.borderStrong), css(k.fill), css(k.muted));
    // Qt's own dialogs (the non-native file dialog): their headers, and the lists and
    // completion popups that the rule above would leave without a background.
    s += u"QHeaderView { background: %1; border: none; }\n"
                        "QHeaderView::section { background: %1; color: %3; border: none;"
                        " border-bottom: 1px solid %4; padding: 6px 8px; }\n"
                        "QDialog QAbstractItemView { color: %2; selection-background-color: %5;"
                        " selection-color: %2; }\n"
                        "QAbstractItemView[stockPopup=\"true\"] { background: %1; color: %2;"
                        " border: 1px solid %6; selection-background-color: %5; selection-color: %2; }\n"_s
             .arg(css(k.surface), css(fg), css(k.muted), css(k.border), css(withAlpha(accent(), 0.3)),
                  css(k.borderStrong));
    // Border and padding again add up to the same 5 px with and without the focus.
    s += u"QPlainTextEdit[variant=\"field\"] { background: transparent; color: %1;"
                        " border: 1px solid %2; border-radius: 8px; padding: 4px 4px;"
                        " font-size: 14px; selection-background-color: %3; selection-color: %1; }\n"
                        "QPlainTextEdit[variant=\"field\"]:focus { border: 2px solid %4;"
                        " padding: 3px 3px; }\n"_s
             .arg(css(fg), css(k.borderStrong), css(withAlpha(accent(), 0.3)), css(accent()));
    // Number fields look like the text fields; the number is typed or stepped with the
    // arrow keys and the wheel.
    s += u"QAbstractSpinBox { background: transparent; color: %1; border: 1px solid %2;"
                        " border-radius: 8px; padding: 9px 12px; font-size: 14px;"
                        " selection-background-color: %3; selection-color: %1; }\n"
                        "QAbstractSpinBox:focus { border: 2px solid %4; padding: 8px 11px; }\n"
                        "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { width: 0px;"
                        " border: none; }\n"_s
             .arg(css(fg), css(k.borderStrong), css(withAlpha(accent(), 0.3)), css(accent()));
    // A 10 px bar less 2 px of margin on each side leaves a 6 px handle, so a radius of 3 px
    // rounds its ends fully. The minimum length keeps the handle easy to grab in long lists.
    s += u"QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
             "QScrollBar::handle { background: %1; border-radius: 3px; }\n"
             "QScrollBar::handle:hover { background: %2; }\n"
             "QScrollBar::handle:vertical { min-height: 32px; }\n"
             "QScrollBar::handle:horizontal { min-width: 32px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"_s
             .arg(css(k.borderStrong), css(k.muted));
    t.styleSheet = s;
    return t;
}

// Built lazily for code that paints before the theme is installed (tests of a single widget).
static std::optional<Theme>& activeSlot() {
    static std::optional<Theme> t;
    return t;
}

// The reference points into a single slot that is overwritten when the brightness changes. A kept
// reference therefore shows the new look, while colours copied from it go stale.
const Theme& active() {
    std::optional<Theme>& t = activeSlot();
    // Only one look is kept, so switching back builds it again.
    if (!t || t->brightness != g_current) t = buildTheme(g_current);
    return *t;
}

Brightness current() {
    return g_current;
}
QObject* notifier() {
    return &notifierObject();
}

void loadFonts() {
    static bool loaded = false;
    if (loaded) return;
    // Set before loading, so a font that fails to load is not tried again.
    loaded = true;
    for (const char* name :
         {"Geist-Regular.ttf", "Geist-Medium.ttf", "Geist-SemiBold.ttf", "Geist-Bold.ttf"})
        QFontDatabase::addApplicationFont(u":/fonts/"_s + QLatin1StringView(name));
    // addApplicationFont returns -1 on failure, so any id from 0 up means that the icons can be
    // drawn.
    g_iconFont = QFontDatabase::addApplicationFont(u":/fonts/lucide.ttf"_s) >= 0;
    QFont base(u"Geist"_s);
    // 14 px as points at 96 DPI, 10.5 pt, the same conversion that font() uses.
    base.setPointSizeF(14 * 0.75);
    base.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(base);
}

bool hasIconFont() {
    return g_iconFont;
}

QFont font(qreal px, int weight, qreal letterSpacingPx) {
    QFont f(u"Geist"_s);
    // Point sizes keep fractional pixel sizes (14.5 px); Qt's logical DPI is 96.
    f.setPointSizeF(px * 0.75);
    // Qt's weights use the same 1 to 1000 scale as the type scale, so 400 or 600 can be cast
    // directly.
    f.setWeight(static_cast<QFont::Weight>(weight));
    // Absolute spacing is in pixels, so unlike the size it is not multiplied by 0.75.
    if (letterSpacingPx != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacingPx);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont iconFont(qreal px) {
    QFont f(u"lucide"_s);
    // Pixel sizes are whole numbers, so 14.5 becomes 15. The floor of 1 is there because Qt
    // refuses a size of zero or less.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QString glyph(util::Glyph g) {
    // The enum's value is itself the code point in the icon font. It must fit in one UTF-16 unit,
    // since the cast keeps just 16 bits.
    if (g_iconFont) return QString(QChar(static_cast<char16_t>(g)));
    // Without the icon font, plain characters that most system fonts carry.
    switch (g) {
    case util::Glyph::ArrowLeft:
        return u"\u2190"_s;
    case util::Glyph::Close:
        return u"\u2715"_s;
    case util::Glyph::ChevronRight:
        return u"\u203A"_s;
    case util::Glyph::ChevronDown:
        return u"\u2304"_s;
    case util::Glyph::MoreVertical:
        return u"\u22EE"_s;
    case util::Glyph::Check:
        return u"\u2713"_s;
    case util::Glyph::Search:
        return u"\u2315"_s;
    default:
        return u"\u25A0"_s;
    }
}

// Asks the sources in order and takes the first that answers: the registry on Windows, the
// environment variable, the portal on Linux, and last the palette from start-up.
bool systemPrefersDark() {
#ifdef Q_OS_WIN
    const QSettings personalize(
        u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"_s,
        QSettings::NativeFormat);
    const QVariant light = personalize.value(u"AppsUseLightTheme"_s);
    // The value says whether apps use the light theme, so 0 means dark. If it is missing, the
    // later sources decide.
    if (light.isValid()) return light.toInt() == 0;
#endif
    // Outranks the portal on Linux; a value other than dark or light is ignored.
    const QString hint = qEnvironmentVariable("PELLORIA_SYSTEM_THEME");
    if (hint == QLatin1StringView("dark")) return true;
    if (hint == QLatin1StringView("light")) return false;
#ifdef Q_OS_LINUX
    if (const std::optional<bool> portal = PortalColorScheme::preference()) return *portal;
#endif
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as dark. The
    // palette must be the one install() saved, as the current one may already be the app's own.
    return g_systemPalette.color(QPalette::Window).lightness() < 128;
}

// The order is strict: picture the windows in the old look, switch g_current, set the palette and
// style sheet, then notify.
void apply(Brightness brightness) {
    const bool changed = brightness != g_current;
    if (changed) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->parentWidget() && w->isWindow()) crossFade(w);
    }
    // Must precede active(), which compares its cached look with this value to decide whether to
    // rebuild.
    g_current = brightness;
    const Theme& t = active();
    QApplication::setPalette(t.palette);
    qApp->setStyleSheet(t.styleSheet);
    // Sent once the new look is in place, so listeners that read active() get the new colours.
    emit notifierObject().changed();
    // Widgets that paint themselves from the theme need a repaint even where neither palette nor
    // style sheet concerns them.
    for (QWidget* w : QApplication::allWidgets())
        w->update();
}

void install() {
    // A second call would install the event filters and the choice listener twice.
    if (g_installed) return;
    g_installed = true;
    // Saved before the style and the first apply() replace it; systemPrefersDark() depends on this
    // copy.
    g_systemPalette = QApplication::palette();
    // The application takes ownership of the style. If Fusion cannot be created, the platform's
    // style stays.
    if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(fusion);
    loadFonts();
    // Reads the choice anew on each call and captures nothing, so the copy kept by the listener
    // below cannot go stale.
    auto resolve = [] {
        switch (ThemeChoice::mode().value()) {
        case ThemeMode::Dark:
            return Brightness::Dark;
        case ThemeMode::Light:
            return Brightness::Light;
        case ThemeMode::System:
            break;
        }
        return systemPrefersDark() ? Brightness::Dark : Brightness::Light;
    };
    g_current =
        resolve() == Brightness::Dark ? Brightness::Light : Brightness::Dark; // force a first apply
    apply(resolve());
    ThemeChoice::mode().onChange(qApp, [resolve] { apply(resolve()); });
    // Both filters have qApp as parent and live as long as it does.
    qApp->installEventFilter(new SystemThemeWatcher(qApp));
    qApp->installEventFilter(new StockPopups(qApp));
#ifdef Q_OS_LINUX
    // Its answer arrives through the event loop, after the first apply() above, so the look can
    // change shortly after start-up when the portal disagrees with the palette.
    new PortalColorScheme(qApp);
#endif
}

} // namespace theme

#ifdef Q_OS_LINUX
#include "theme.moc"
#endif
