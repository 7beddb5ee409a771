#pragma once

#include "format.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

enum class Brightness { Light, Dark };

// The eight colour roles every screen paints with. One constant set per brightness;
// everything else (hover washes, scrims, selection tints) is derived from them or from
// the two fixed colours below, so there is exactly one place to change the look.
struct Tok {
    QColor background;   // page background, app bars, canvas
    QColor surface;      // raised surfaces: dialogs, sheets, menus
    QColor fill;         // subtle fill; disabled filled button
    QColor border;       // hairline borders and dividers
    QColor borderStrong; // outlines of outlined buttons and inputs; sheet handle
    QColor foreground;   // primary text and icons
    QColor muted;        // secondary text and icons
    QColor subtle;       // spare eighth role

    [[nodiscard]] static const Tok& dark();
    [[nodiscard]] static const Tok& light();
    // The tokens in effect for `widget` (the app has one theme at a time).
    [[nodiscard]] static const Tok& of(const QWidget* widget = nullptr);
};

namespace theme {

inline constexpr QRgb accentRgb = 0xFFF97316;
inline constexpr QRgb errorRgb = 0xFFEF4444;
inline constexpr QRgb warningRgb = 0xFFFB923C;   // storage nearly full
inline constexpr QRgb communityRgb = 0xFF5865F2; // the community chat's own brand colour
inline constexpr QRgb trayDotRingRgb = 0xFFFFFFFF; // around the tray icon's transfer or failure dot
// The viewers are black whatever the theme: pictures and video are seen best on black.
inline constexpr QRgb viewerRgb = 0xFF000000;
inline constexpr QRgb viewerTextRgb = 0xFF0B0B0F; // behind text previews
inline constexpr QRgb viewerInkRgb = 0xFFFFFFFF;  // text and icons over them
inline constexpr qreal viewerBarAlpha = 0.55;     // the translucent top bar
inline constexpr qreal viewerMutedAlpha = 0.6;    // secondary text over them
inline constexpr qreal viewerSubtitleAlpha = 0.7; // the second line of the viewer's bar
inline constexpr qreal viewerTextAlpha = 0.92;    // a text preview's characters
inline constexpr qreal viewerStripAlpha = 0.6;    // behind a video's position and seek strip
inline constexpr qreal viewerNoteAlpha = 0.85;    // the music note of an audio page
inline constexpr qreal viewerTrackAlpha = 0.2;    // the empty ring while a picture loads
inline constexpr qreal viewerFileMarkAlpha = 0.35; // the file mark of a page that can't show its file
inline constexpr qreal viewerOutlineAlpha = 0.5;  // the outline of "Open in browser" there
[[nodiscard]] inline QColor accent() {
    return QColor::fromRgba(accentRgb);
}
[[nodiscard]] inline QColor error() {
    return QColor::fromRgba(errorRgb);
}
[[nodiscard]] QColor withAlpha(QColor c, qreal alpha);

// Everything the toolkit needs to draw one brightness: the tokens, the palette for
// stock widgets, the style sheet for the buttons, inputs and scroll bars, and the colours
// derived from the tokens. It is built once per switch (`active()`), so paint code only
// reads it: building it costs a style sheet of some kilobytes.
struct Theme {
    Brightness brightness;
    Tok tok;
    QPalette palette;
    QString styleSheet;

    // Derived from the tokens.
    QColor hoverWash;    // behind a hovered or focused row, chip, tab or icon button
    QColor pressWash;    // behind a pressed row or icon button
    QColor segmentHover; // a hovered, unchosen segment of a segmented control
    QColor selectedRow;  // a selected file row: the accent, faint
    QColor dropTarget;   // a folder row or crumb that dragged items would move into
    QColor viewerWash;   // behind a hovered white icon button on the viewers' black
    QColor viewerPress;  // behind a pressed one

    // Fixed beside the tokens.
    QColor snackBackground; // toasts and tooltips
    QColor snackText;       // their text
    QColor snackBorder;     // a toast's outline, in the dark look only (none in light)
    QColor snackHover;      // a hovered or focused toast button
    QColor snackClose;      // the toast's close glyph
    QColor linearTrack;     // the empty part of a progress bar
    QColor scrim;           // behind a dialog or a sheet of the kit
    QColor shareScrim;      // behind the share sheet, at its full rise
    QColor onAccent;        // text, glyphs and knobs on the accent, the danger colour or a switch
    QColor success;         // finished transfers, the auto-upload switch when on, a public link
    QColor downloadTint;    // the tile of a download in the transfers list
    QColor passwordTint;    // the pill of a password-protected link
};

// The theme in effect now, rebuilt only when the brightness changes.
[[nodiscard]] const Theme& active();
[[nodiscard]] Theme buildTheme(Brightness brightness);

// The brightness in effect now, and a notifier that fires after every switch.
[[nodiscard]] Brightness current();
[[nodiscard]] QObject* notifier();

// Registers the bundled fonts (once) and makes Geist the application font.
void loadFonts();
[[nodiscard]] bool hasIconFont();

// Geist at a pixel size and weight (400 regular, 500 medium, 600 semibold, 700 bold).
[[nodiscard]] QFont font(qreal px, int weight = 400, qreal letterSpacingPx = 0);
[[nodiscard]] QFont iconFont(qreal px);
[[nodiscard]] QString glyph(util::Glyph g);

// Applies the theme for `mode` to the whole application and keeps following
// ThemeChoice::mode and the system's brightness from then on. Call once at start-up.
void install();
// Applies the given brightness now (used by install and by tests).
void apply(Brightness brightness);
// Whether the operating system currently prefers a dark look.
[[nodiscard]] bool systemPrefersDark();

} // namespace theme

// Emits `changed` after the theme switched, so custom-painted widgets can refresh.
class ThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
