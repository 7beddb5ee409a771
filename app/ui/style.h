#pragma once

#include <QFont>
#include <QMargins>
#include <QSize>

// The measures of every kit widget and painted row, one small struct per kind, so that a
// widget's paint code reads its sizes by name and a screen that needs another look passes
// another style instead of editing the widget. Each struct comes with the default object
// its widget takes (`ui::st::iconButton`, ...); widgets keep a `const&` to the style they
// were built with, so a style object must outlive its widgets (the defaults live forever).
// Colours are not here: they come from the theme, which changes while the app runs.
namespace ui {

// A step of the type scale: a pixel size and a weight (400 regular, 500 medium,
// 600 semibold, 700 bold), with optional letter spacing in pixels.
struct TextStyle {
    qreal px;
    int weight = 400;
    qreal letterSpacing = 0;

    [[nodiscard]] QFont font() const;
    [[nodiscard]] constexpr TextStyle withWeight(int w) const { return {px, w, letterSpacing}; }
};

// The named type scale. Every text the kit draws takes one of these.
namespace type {
inline constexpr TextStyle pageTitle{24, 700};        // a main screen's heading
inline constexpr TextStyle heading{16, 600};          // an empty state's title
inline constexpr TextStyle menuLabel{14.5, 500};      // a menu sheet's rows
inline constexpr TextStyle body{14, 400};             // running text, toasts, dialogs
inline constexpr TextStyle label{14, 500};            // buttons, row names, switch labels
inline constexpr TextStyle emptyMessage{13.5, 400};   // an empty state's explanation
inline constexpr TextStyle tab{13.5, 500};            // segments of a segmented control
inline constexpr TextStyle subtitle{13, 400};         // a page title's second line
inline constexpr TextStyle chip{13, 500};             // choice chips
inline constexpr TextStyle caption{12.5, 400};        // second lines of rows
inline constexpr TextStyle captionLabel{12.5, 500};   // a compact segmented control, row labels
inline constexpr TextStyle columnHeading{12.5, 600}; // a list's column names
inline constexpr TextStyle badge{11.5, 600};          // pills
inline constexpr TextStyle section{11.5, 600, 0.6};   // upper-case section captions
} // namespace type

struct IconButtonStyle {
    int size = 40;          // the square it takes
    qreal washInset = 2;    // the round hover wash inside it
    qreal glyph = 20;       // icon size
    qreal disabledAlpha = 0.4;
};

struct ButtonStyle {
    int height = 44;
    int padding = 16;        // each side of the content
    qreal leadingGlyph = 16; // the glyph before the label
    int leadingGap = 8;      // between it and the label
    qreal trailingGlyph = 14;
    int trailingGap = 6;
    int spinner = 16;        // the busy indicator's diameter
    TextStyle text = type::label;
};

struct TopBarStyle {
    int height = 57;          // 56 and the 1 px border below
    int border = 1;
    int left = 16;            // before a title that has no leading button
    int leftWithLeading = 4;  // before the leading button
    int right = 12;
    int spacing = 4;          // between parts, and once more after the leading button
};

struct PageTitleStyle {
    QMargins margins{16, 16, 16, 8};
    int spacing = 2;
    TextStyle title = type::pageTitle;
    TextStyle subtitle = type::subtitle;
};

struct PanelStyle {
    int inset = 16;     // from the column's sides
    qreal radius = 12;
    int divider = 1;    // the hairline between rows
};

struct SectionLabelStyle {
    QMargins margins{20, 24, 20, 8};
    TextStyle text = type::section;
};

// The tinted square behind a kind's icon.
struct FileIconStyle {
    int padding = 18;       // the square is the icon size plus this
    qreal radius = 8;
    qreal tint = 0.12;      // the strength of the kind's colour behind the icon
};

struct MenuRowStyle {
    int height = 46;
    int heightWithSubtitle = 62;
    int width = 240;          // the width it asks for
    qreal washInsetX = 4;
    qreal washInsetY = 2;
    qreal washRadius = 8;
    int iconLeft = 12;
    int iconBox = 20;
    qreal icon = 18;
    int iconGap = 14;         // between the icon's box and the label
    int right = 12;
    int labelTop = 12;        // with a subtitle
    int labelHeight = 20;
    int subtitleTop = 32;
    int subtitleHeight = 18;
    TextStyle label = type::menuLabel;
    TextStyle subtitle = type::caption;
};

struct EmptyStateStyle {
    QMargins margins{32, 72, 32, 72};
    int tile = 56;
    qreal tileRadius = 14;
    qreal glyph = 24;
    int afterTile = 16;
    int afterTitle = 6;
    int beforeAction = 20;
    qreal messageLineHeight = 1.45;
    int messageWidth = 420;   // the longest line of the message
    TextStyle title = type::heading;
    TextStyle message = type::emptyMessage;
};

struct SpinnerStyle {
    int margin = 2;           // around the ring, each side
    int sweep = 270;          // degrees of the arc
    int periodMs = 900;       // one turn
    qreal stroke = 2.2;       // at the default diameter
    qreal smallStroke = 2.0;  // below it
    int diameter = 22;
};

struct BarStyle {
    int height = 4;
    qreal radius = 2;
    qreal runnerFraction = 0.3; // the moving part while the amount is unknown
    int periodMs = 1400;
};

struct ChipStyle {
    int height = 34;
    int padding = 14;        // each side of the label
    qreal radius = 9;
    qreal checkedBorderAlpha = 0.55;
    qreal checkedFillAlpha = 0.14;
    TextStyle text = type::chip;
};

struct LabelledSwitchStyle {
    int height = 40;
    int labelRoom = 56;       // kept clear at the right of the label for the track
    int extraWidth = 64;      // added to the label's width in the size it asks for
    QSize track{44, 24};
    int trackRight = 2;       // from the right edge
    qreal knob = 18;
    qreal knobInset = 3;
    qreal focusGap = 3;       // the focus ring around the track
    qreal focusWidth = 2;
    TextStyle text = type::label;
};

struct SwitchStyle {
    QSize size{40, 24};
    qreal trackInsetX = 1;
    qreal trackInsetY = 2;
    qreal trackRadius = 10;
    qreal knob = 16;
    qreal knobInset = 5;
    qreal disabledOpacity = 0.45;
};

struct SegmentedStyle {
    int height = 42;
    int padding = 18;         // each side of the widest label
    qreal radius = 10;
    int inset = 3;            // between the outline and the segments
    qreal glyph = 16;
    int glyphGap = 8;         // between a glyph and its label
    TextStyle text = type::tab;
};

struct PillStyle {
    int paddingX = 8;
    int paddingY = 3;
};

struct SettingRowStyle {
    QMargins margins{16, 12, 14, 12};
    int spacing = 14;
    int textSpacing = 2;
    TextStyle title = type::label;
    TextStyle subtitle = type::caption;
};

// A row of the Transfers tab (uploads, imports, downloads) and of the panel around its
// rows, so that the delegate, the view's hit-testing and its size agree.
struct TransferRowStyle {
    int side = 16;         // the panel's margin in its column
    int pad = 14;          // inside a row
    int icon = 38;         // the tinted square of a row's icon
    int iconGlyph = 20;
    int textGap = 12;      // from the icon to the text
    int button = 32;       // a row button
    int buttonGap = 2;
    int buttonGlyph = 17;
    int buttonRadius = 8;
    qreal buttonInset = 1;     // the hover wash inside a row button
    qreal buttonFocusPen = 1.5;
    int buttonsGap = 8;    // from the text to the first button
    int panelRadius = 12;

    int uploadHeight = 66; // imports and uploads
    int downloadHeight = 62;
    int downloadBarHeight = 74; // a download that shows a bar

    int uploadTop = 15;    // the name line of an upload row
    int downloadTop = 12;  // the name line of a download row
    int backupTitleTop = 13;   // the photo backup row's two lines
    int backupDetailTop = 34;
    int nameHeight = 20;
    int statusHeight = 18;
    int labelGap = 12;     // between an upload's name and its label
    int uploadBarOffset = 28; // from the name line to the bar
    int barGap = 8;        // from a download's status line to its bar
    BarStyle bar{};

    TextStyle name = type::label;
    TextStyle status = type::caption;
    TextStyle label = type::captionLabel; // an upload's state beside its name

    [[nodiscard]] int rowHeight(bool download, bool hasBar) const {
        if (!download) return uploadHeight;
        return hasBar ? downloadBarHeight : downloadHeight;
    }
};

// A row of a file list (files, search results, a shared folder) and the header above the
// rows, which together draw one rounded panel.
struct FileRowStyle {
    int height = 60;
    int inset = 16;            // the panel's margin in its column
    qreal radius = 12;
    int pad = 14;              // from the panel's edge to the icon
    int icon = 38;             // the tinted square of the kind's icon
    int iconGlyph = 20;
    qreal checkInset = 8;      // the selection circle inside the icon's square
    qreal check = 22;
    qreal checkGlyph = 14;
    qreal checkRing = 2;       // the unselected circle's outline
    int textGap = 12;          // from the icon to the text
    int textRight = 8;         // kept clear before the trailing part
    int nameTop = 11;
    int nameHeight = 20;
    int subtitleTop = 31;
    int subtitleHeight = 18;
    int locationGlyph = 12;    // the folder mark before a search result's location
    int locationGlyphTop = 33;
    int locationGlyphHeight = 14;
    int locationIndent = 17;   // the location's text after that mark
    int more = 44;             // the "more" button, square
    int moreRight = 4;         // from the panel's edge
    int moreRoom = 48;         // the text's room lost to it
    int moreGlyph = 18;
    int hint = 16;             // a search result's trailing chevron or dots
    int hintRight = 16;
    int headerHeight = 41;     // the column header above the rows, with its border
    int headerPad = 16;        // inside it, each side
    TextStyle name = type::label;
    TextStyle subtitle = type::caption;
    TextStyle headerLeft = type::columnHeading;
    TextStyle headerRight = type::captionLabel;
};

// The cloud mark and the name beside it, scaled from the mark's size.
struct LogoStyle {
    int glyphExtra = 2;        // the cloud is this much larger than the size asked for
    int gap = 8;               // between the cloud and the name
    qreal textScale = 0.82;    // the name's pixel size, as a part of the size
    qreal trackingScale = -0.02;
    int weight = 700;
    int endRoom = 2;           // after the name
    int verticalRoom = 6;      // the mark's height beyond the size
};

struct GlyphIconStyle {
    int padding = 6;          // the widget is the glyph size plus this
};

// The default style of each kind.
namespace st {
inline const IconButtonStyle iconButton{};
inline const ButtonStyle button{};
inline const TopBarStyle topBar{};
inline const PageTitleStyle pageTitle{};
inline const PanelStyle panel{};
inline const SectionLabelStyle sectionLabel{};
inline const FileIconStyle fileIcon{};
inline const MenuRowStyle menuRow{};
inline const EmptyStateStyle emptyState{};
inline const SpinnerStyle spinner{};
inline const BarStyle bar{};
inline const ChipStyle chip{};
inline const LabelledSwitchStyle labelledSwitch{};
inline const SwitchStyle toggle{};
inline const SegmentedStyle segmented{};
inline const SegmentedStyle segmentedCompact{32, 12, 8, 3, 16, 8, type::captionLabel};
inline const PillStyle pill{};
inline const SettingRowStyle settingRow{};
inline const GlyphIconStyle glyphIcon{};
inline const LogoStyle logo{};
inline const TransferRowStyle transferRow{};
inline constexpr FileRowStyle fileRow{};
// The viewer's previous and next buttons, at the sides of the picture.
inline const IconButtonStyle viewerPager{48, 2, 28};
} // namespace st

} // namespace ui
