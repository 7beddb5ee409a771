#pragma once

#include "nav/nav.h"
#include "service/api.h"

#include <QTimer>
#include <functional>

class QStackedWidget;
class FilesScreen;

// The bar of the four main pages along the bottom of the home screen.
class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {400, 62}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_hover = -1;
};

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
