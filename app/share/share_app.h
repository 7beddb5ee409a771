#pragma once

#include <QWidget>

// The root of the share entry: a transparent page, so that what is behind the window stays
// visible, whose only content is the share sheet.
class ShareApp : public QWidget {
    Q_OBJECT
public:
    explicit ShareApp(QWidget* parent = nullptr);
};

namespace app {

// The second entry point, for a host that presents a share sheet: the stored theme, then
// ShareApp in `window`; no session, tray, shortcuts or link intake.
int shareMain(QWidget* window);

} // namespace app
