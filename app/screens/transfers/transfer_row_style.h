#pragma once

#include <QtGlobal>

// The measures of a transfer row and of the panel around its rows, in one place, so that the
// delegate, the view's hit-testing and its size agree; paint code reads them from here
// instead of repeating numbers.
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
    int buttonsGap = 8;    // from the text to the first button
    int panelRadius = 12;

    int uploadHeight = 66; // imports and uploads
    int downloadHeight = 62;
    int downloadBarHeight = 74; // a download that shows a bar

    int uploadTop = 15;    // the name line of an upload row
    int downloadTop = 12;  // the name line of a download row
    int nameHeight = 20;
    int statusHeight = 18;
    int labelGap = 12;     // between an upload's name and its label
    int uploadBarOffset = 28; // from the name line to the bar
    int barGap = 8;        // from a download's status line to its bar
    int barHeight = 4;
    qreal barRadius = 2;

    qreal nameSize = 14;
    int nameWeight = 500;
    qreal smallSize = 12.5;
    int labelWeight = 500;

    [[nodiscard]] int rowHeight(bool download, bool hasBar) const {
        if (!download) return uploadHeight;
        return hasBar ? downloadBarHeight : downloadHeight;
    }
};

// The rows of the Transfers tab.
[[nodiscard]] inline const TransferRowStyle& transferRowStyle() {
    static const TransferRowStyle style;
    return style;
}
