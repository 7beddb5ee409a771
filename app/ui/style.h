#pragma once

#include <QFont>
#include <QMargins>
#include <QSize>
#include <QSizeF>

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
inline constexpr TextStyle sheetTitle{18, 600};       // a sheet's heading
inline constexpr TextStyle heading{16, 600};          // an empty state's title
inline constexpr TextStyle title{15, 600};            // the viewer's file name, the account's name
inline constexpr TextStyle message{15, 500};          // a page's one message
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
inline constexpr TextStyle note{12, 400};             // notes under a panel, the version line
inline constexpr TextStyle tabLabel{12, 500};         // the home tab bar's labels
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

// The bar over the viewer's pages (and the ZIP preview's): back, the name and its second
// line, the page's actions. Pages that stack text under it start below `height`.
struct ViewerBarStyle {
    QSize size{400, 57};      // the size it asks for; the height is the bar's
    QMargins margins{8, 8, 8, 8};
    int spacing = 8;
    int actionSpacing = 4;    // between the actions at its right
    int minTitle = 40;        // the room the title is elided to before it is laid out
    TextStyle title = type::title;
    TextStyle subtitle = type::caption;
};

// The viewer's page around its views: where its previous and next buttons sit.
struct ViewerScreenStyle {
    int pagerSide = 12;       // from the window's side to a pager button
};

// The viewer's loading marks: the spinner of a page that waits, the ring of a picture
// whose bytes are counted.
struct ViewerLoadingStyle {
    int spinner = 28;
    qreal ring = 36;          // the ring's diameter
    qreal ringPen = 3;
};

// An audio or video page: the play button in the middle, the strip of position, seek
// bar and duration along the bottom, and for audio the note and the name above the middle.
struct MediaViewStyle {
    int spinner = 36;
    int play = 64;            // the round play button, square
    QMargins stripMargins{16, 8, 16, 8};
    int stripSpacing = 12;
    TextStyle time = type::captionLabel;
    qreal note = 96;          // the music note's square
    qreal noteGlyph = 80;
    qreal noteAbove = 150;    // from the page's middle up to the note's top
    qreal nameGap = 12;       // from the note down to the name
    qreal nameSide = 24;      // kept clear each side of the name
    qreal nameHeight = 28;
    TextStyle name = type::heading;
};

// A text preview under the viewer's bar, and the note below it when the file was cut.
struct TextPageStyle {
    int padding = 12;         // inside the text
    int mono = 13;            // the fixed font's pixel size
    QMargins noteMargins{16, 8, 16, 12};
    TextStyle note = type::caption;
    TextStyle message = type::body; // a ZIP entry that cannot be shown, instead of the text
};

// The page of a file the viewer cannot show: a file mark over the message, and the
// buttons under it.
struct UnavailablePageStyle {
    QMargins margins{24, 24, 24, 24};
    int spacing = 16;
    int icon = 64;            // the file mark's square, painted above the message
    qreal glyph = 56;
    int iconGap = 12;         // from the mark down to the message
    int iconRoom = 72;        // the room kept for it in the column
    int buttonSpacing = 12;
    TextStyle message = type::message;
};

// Settings' choice of System, Light or Dark: three segments in an outline, the chosen
// one filled and sliding to a new choice.
struct ThemeSegmentsStyle {
    int height = 40;
    qreal radius = 8;
    qreal pen = 1;            // the outline
    qreal focusPen = 2;       // the outline while it has the focus
    qreal inset = 3;          // between the outline and the chosen segment
    qreal chosenRadius = 6;
    qreal glyph = 15;
    qreal glyphGap = 8;       // between a glyph and its label
    qreal textRoom = 2;       // added to a label's measured width
    int slideMs = 200;
    TextStyle text = type::tab;
};

// The account card at the top of Settings: the round initial, the name and address
// beside it, and under them the storage used with its bar.
struct AccountCardStyle {
    int avatar = 40;          // the round initial, square
    qreal avatarTint = 0.14;  // the strength of the accent behind the initial
    TextStyle initial{16, 700};
    QMargins margins{16, 14, 16, 14};
    int spacing = 12;         // from the initial to the texts
    int textSpacing = 2;
    TextStyle name = type::title;
    TextStyle email = type::subtitle;
    QMargins storageMargins{16, 14, 16, 16};
    TextStyle storage{13, 500};
    TextStyle used = type::caption;
    int planButton = 34;      // the height of "Change plan"
    int barGap = 12;          // from the storage line to its bar
};

// The community chat's icon on its tinted square.
struct CommunityIconStyle {
    int size = 38;
    qreal radius = 8;
    qreal tint = 0.14;        // the strength of the brand colour behind the glyph
    qreal glyph = 18;
};

// The Settings column around its panels, and the upload speed sheet.
struct SettingsPageStyle {
    int logo = 22;            // the top bar's mark
    QMargins margins{0, 8, 0, 32};
    QMargins segmentsPadding{12, 12, 12, 12}; // around the theme choice in its panel
    int trailingGlyph = 16;   // a row's chevron or external-link mark
    TextStyle value{13.5};    // a row's current value before its chevron
    QMargins noteMargins{20, 8, 20, 0};   // a note under a panel
    QMargins noticeMargins{20, 6, 20, 0}; // a warning under that note
    TextStyle note = type::note;
    TextStyle notice = type::note.withWeight(500);
    int beforeSignOut = 28;
    int signOutSide = 16;
    int afterSignOut = 20;
    TextStyle footer = type::note;
    TextStyle sheetTitle = type::sheetTitle;
    QMargins sheetTitleMargins{8, 0, 8, 10};
    int checkGlyph = 18;      // the chosen speed's mark
};

// The dialog that adds an auto-upload folder: its path, the destination and the choice
// to upload what is already there.
struct AutoUploadDialogStyle {
    TextStyle path = type::subtitle;
    TextStyle heading{13, 600};
    int sectionGap = 14;      // between the path, the destination and the check box
    int headingGap = 6;       // from "Upload to" to its button
    TextStyle hint = type::caption;
    int hintIndent = 24;      // under the check box's text
};

// The drive folder picker: its title, the crumbs of the path, the folder rows and the
// new folder's name under them.
struct FolderPickerStyle {
    TextStyle title = type::sheetTitle;
    int crumbHeight = 44;     // the crumbs' strip, and each crumb
    int crumbRoom = 4;        // added to a crumb's measured width
    int crumbSpacing = 6;
    TextStyle crumb = type::label;
    TextStyle currentCrumb = type::label.withWeight(600);
    int crumbChevron = 14;
    int markRoom = 4;         // a mark's square is its glyph plus this
    QMargins rowMargins{12, 6, 12, 6};
    int rowSpacing = 12;
    int rowIcon = 18;
    int rowChevron = 16;
    int nameMinWidth = 20;
    TextStyle name = type::label;
    TextStyle empty = type::body;
    int sectionGap = 12;      // above and below the new folder's name
    TextStyle refusal{13, 500}; // why the folder on show can't be chosen, under the name
    int refusalGap = 4;       // from it to the button
    int nameSpacing = 8;
    int nameGlyph = 18;
    qreal sheetHeight = 0.85; // of the window, for the sheet that holds it
};

// A dialog of the kit: a card over the window's middle with its title, the body the
// caller fills and the buttons at its bottom right.
struct DialogStyle {
    int width = 420;          // at most; a narrow window gives it less
    int sideRoom = 48;        // kept clear beside it in a narrow window, both sides together
    QMargins margins{24, 22, 24, 20};
    qreal radius = 12;
    qreal border = 1;
    TextStyle title{18, 600, -0.2};
    int afterTitle = 10;
    int beforeButtons = 22;
    int buttonSpacing = 8;
    int topRoom = 24;         // the least room above it
    int lift = 20;            // how far it sits above the window's middle
    TextStyle message = type::body;
    int afterMessage = 14;    // from a form's message to its fields
    int fieldGap = 10;        // between a form's fields
    int fieldIcon = 18;       // a field's leading mark, square
    qreal fieldGlyph = 16;
};

// A sheet rising from the window's bottom edge, the menu sheet among them.
struct SheetStyle {
    int width = 560;          // at most
    qreal radius = 16;
    qreal border = 1;
    qreal overhang = 20;      // the card runs this far below the window, hiding its lower corners
    QMargins margins{16, 24, 16, 16};
    QMargins menuMargins{8, 24, 8, 12};
    int headerGap = 8;        // above and below the line under a menu's header
    int headerLine = 1;
    QSizeF grip{36, 4};       // the handle at its top
    qreal gripTop = 10;
    qreal gripRadius = 2;
    int dragClose = 60;       // a drag down further than this closes it
    int riseMs = 200;
};

// The busy dialog: a spinner, and "Cancel" under it when the work can be stopped.
struct BusyDialogStyle {
    QMargins margins{28, 24, 28, 24};
    int bottomWithCancel = 14; // the bottom margin under "Cancel"
    int spacing = 14;
    int spinner = 28;
};

// A toast above the tab bar: the message, and for one with an action its text button
// and the cross that dismisses it.
struct ToastStyle {
    int maxWidth = 560;
    int sideRoom = 32;        // kept clear beside it in a narrow window, both sides together
    int minWidth = 280;
    int minHeight = 48;
    int padX = 18;            // each side of the message
    int padY = 14;            // above and below it
    int aboveBottom = 84;     // from the window's bottom edge, over the tab bar
    qreal radius = 12;
    qreal border = 1;         // in the dark look only
    TextStyle text = type::body;
    int button = 32;          // the buttons' height, and the cross's width
    int buttonPad = 20;       // added to the action's label width
    qreal buttonInset = 1;    // the hover wash inside a button
    qreal buttonRadius = 8;
    qreal closeGlyph = 16;
    TextStyle action = type::body.withWeight(600);
    int closeRight = 8;       // from the toast's right edge to the cross
    int buttonGap = 2;        // between the action and the cross
    int buttonsRoom = 4;      // kept clear before the action
    int visibleMs = 3500;     // a message without an action
};

// The home screen's bar of the four main pages: a glyph over a label in each quarter, the
// hovered one on a wash and the chosen one ringed while the bar has the focus.
struct TabBarStyle {
    int height = 62;
    int width = 400;          // the width it asks for
    int border = 1;           // the hairline along its top
    qreal washWidth = 80;     // the hover wash and the focus ring, centred in a quarter
    qreal washInset = 5;      // above and below them
    qreal washRadius = 10;
    qreal focusPen = 2;
    qreal glyphTop = 10;
    qreal glyph = 22;
    qreal labelGap = 4;       // from the glyph to the label
    qreal labelHeight = 16;
    TextStyle label = type::tabLabel;
    TextStyle selectedLabel = type::tabLabel.withWeight(600);
};

// A row of the ZIP browser's list: a band with the kind's icon, the name, a second line and
// a lock for an encrypted entry; above the rows of a protected archive, a bordered notice.
struct ZipRowStyle {
    int height = 60;
    int endHeight = 24;        // the room after the last row
    int inset = 16;            // the rows' margin in their column
    int divider = 1;           // the hairline between rows
    int lead = 6;              // from the band's edge to the icon
    int icon = 38;             // the tinted square of the kind's icon
    int iconGlyph = 20;
    int textGap = 12;          // from the icon to the text
    int trailing = 16;         // kept clear at the band's right
    int lockRoom = 24;         // more of it for the lock
    int nameTop = 11;
    int nameHeight = 20;
    int subtitleTop = 31;
    int subtitleHeight = 18;
    int lock = 16;             // the lock's column, at `trailing` from the right
    qreal lockGlyph = 14;
    TextStyle name = type::label;
    TextStyle subtitle = type::caption;
    // The notice.
    int noticeGap = 12;        // between the notice and the first row
    qreal noticeRadius = 10;
    qreal noticeBorder = 1;
    int noticePad = 14;        // inside it, each side
    int noticeTop = 12;        // above its lock and its text, and below the text
    int noticeLock = 18;       // the lock's square
    qreal noticeLockGlyph = 16;
    int noticeLockGap = 10;    // from the lock to the text
    int noticeMinText = 18;    // the text's height at least
    int noticeMinWidth = 40;   // the text's width at least
    TextStyle notice = type::emptyMessage;
};

// The ZIP browser's page around its list: the two-line title, the waiting page, and the
// sheet of an entry's details.
struct ZipScreenStyle {
    TextStyle title{17, 600, -0.2};
    TextStyle subtitle = type::caption;
    int spinnerPage = 80;      // the spinner's distance from the top while the listing loads
    int listTop = 8;           // above the list and its header
    int menuIcon = 18;         // a menu action's mark, square
    qreal menuGlyph = 16;
    QMargins infoMargins{12, 0, 12, 0}; // the details sheet's header
    int infoSpacing = 12;      // from the icon to the texts
    int infoIcon = 20;
    int infoTextSpacing = 2;
    TextStyle infoName = type::title;
    int infoNameLines = 2;     // a longer name is cut
    int infoNameRoom = 6;      // added to those lines' height
    TextStyle infoMeta = type::caption;
    QMargins infoMessageMargins{12, 4, 12, 10};
    TextStyle infoMessage = type::body;
};

// A one-folder listing's pages (a shared folder, a folder link): where the wait's spinner
// and the rows start.
struct FolderPagesStyle {
    int spinnerTop = 60;
    int listTop = 12;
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
inline constexpr ZipRowStyle zipRow{};
inline const ZipScreenStyle zipScreen{};
inline const ViewerBarStyle viewerBar{};
inline constexpr ViewerScreenStyle viewerScreen{};
inline const ViewerLoadingStyle viewerLoading{};
inline const MediaViewStyle mediaView{};
inline const TextPageStyle textPage{};
inline const UnavailablePageStyle unavailablePage{};
inline const ThemeSegmentsStyle themeSegments{};
inline const AccountCardStyle accountCard{};
inline const CommunityIconStyle communityIcon{};
inline const SettingsPageStyle settingsPage{};
inline const AutoUploadDialogStyle autoUploadDialog{};
inline const FolderPickerStyle folderPicker{};
inline const DialogStyle dialog{};
inline const SheetStyle sheet{};
inline const BusyDialogStyle busyDialog{};
inline const ToastStyle toast{};
inline const TabBarStyle tabBar{};
inline const FolderPagesStyle folderPages{};
} // namespace st

} // namespace ui
