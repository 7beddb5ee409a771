#pragma once

#include "desktop/update.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
namespace ui {
class Bar;
class Button;
class IconButton;
class Text;
} // namespace ui

// The offer of a new version at the top of the files screen: follows the update check and
// the download's progress, and runs the update (or, where this system installs by hand,
// opens the download page). Takes no space while nothing is offered.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(QWidget* parent = nullptr);

    // Runs the update from the banner: progress from 0, then the installer; on any failure
    // the progress clears and the browser opens the address so the user can install by hand.
    static QCoro::Task<void> _install(AppUpdate update);

    // How addresses open in the browser; tests record them instead.
    static void setBrowser(std::function<void(const QUrl&)> open);

    // --- parts, for tests ---
    [[nodiscard]] ui::Button* updateButton() const { return m_button; }
    [[nodiscard]] ui::IconButton* closeButton() const { return m_close; }
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] QString problemText() const;
    [[nodiscard]] ui::Bar* bar() const { return m_bar; }

private:
    void refresh();

    QWidget* m_card;
    ui::Text* m_title;
    ui::Text* m_message;
    ui::Text* m_problem;
    ui::Button* m_button;
    QWidget* m_progressBox;
    ui::Text* m_progress;
    ui::Bar* m_bar;
    ui::IconButton* m_close;
};
