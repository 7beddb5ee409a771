#pragma once

// The UI kit, one component per header. This header brings in all of them, so that a screen
// built from many of them names one include; the kit's own files include only what they use.
// Each component paints itself from the theme at paint time and measures itself by its style
// (ui/style.h), so a theme switch needs nothing but a repaint.
#include "widgets/bar.h"
#include "widgets/button.h"
#include "widgets/chip.h"
#include "widgets/empty_state.h"
#include "widgets/file_icon.h"
#include "widgets/flow_layout.h"
#include "widgets/glyph_icon.h"
#include "widgets/icon_button.h"
#include "widgets/labelled_switch.h"
#include "widgets/logo.h"
#include "widgets/menu_row.h"
#include "widgets/page_title.h"
#include "widgets/paint.h"
#include "widgets/panel.h"
#include "widgets/paragraph.h"
#include "widgets/pill.h"
#include "widgets/section_label.h"
#include "widgets/segmented.h"
#include "widgets/setting_row.h"
#include "widgets/spinner.h"
#include "widgets/switch.h"
#include "widgets/text.h"
#include "widgets/top_bar.h"
