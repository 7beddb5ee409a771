#pragma once

#include "links/link_api.h"
#include "nav/page.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
namespace ui {
class Text;
class TopBar;
} // namespace ui

namespace link_screens {
// How "Open in browser" opens the link's web page; the desktop's opener by default.
void setLauncher(std::function<bool(QUrl)> launcher);
} // namespace link_screens

// A file link, which anyone with the address opens, signed in or not, through its own
// LinkApi: goes straight to the viewer when the app can show the file, otherwise a card
// with the file's download and its web page.
class LinkFileScreen : public Page {
    Q_OBJECT
public:
    explicit LinkFileScreen(QString id, QWidget* parent = nullptr);

    [[nodiscard]] const LinkApi& api() const { return m_api; }
    [[nodiscard]] const std::optional<DriveItem>& item() const { return m_item; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] QString title() const;

    QCoro::Task<void> _load();

signals:
    void stateShown();

private:
    void show_();

    LinkApi m_api;
    std::optional<DriveItem> m_item;
    std::optional<QString> m_error;
    ui::TopBar* m_bar;
    ui::Text* m_title;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
};
