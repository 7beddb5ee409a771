#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QTimer>
#include <functional>

class QStackedWidget;
class FilesScreen;

// What a signed-in user sees: files, shared, transfers and settings, kept alive side by
// side, under the tab bar.
class HomeScreen : public Page {
    Q_OBJECT
public:
    HomeScreen(Api api, std::function<void()> onSignOut, QWidget* parent = nullptr);
    ~HomeScreen() override;

    [[nodiscard]] FilesScreen* filesScreen() const { return m_files; }
    [[nodiscard]] QStackedWidget* pages() const { return m_pages; }
    bool handleBack() override;

    // The period of the update check; three hours, tests may shorten it.
    static void setUpdateInterval(int ms);

private:
    QStackedWidget* m_pages;
    FilesScreen* m_files;
    QTimer m_updateTimer;
};
