#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QCoroTask>
#include <QHash>
#include <QUrl>
#include <functional>
#include <memory>

class QStackedWidget;
class ZoomImage;
namespace viewer_screen {
class PagerButton;
class ViewerBar;
}

enum class ViewKind { image, video, audio, text, none };

// The rule that decides how a file opens: in the viewer (by kind), or not at all.
namespace viewer_screen {

// By the extension after the last "." (lower-cased); none without one.
[[nodiscard]] ViewKind viewKind(const QString& name);
// A file (not a folder) of a kind other than none.
[[nodiscard]] bool canView(const DriveItem& item);

// Pictures beside the current page are fetched ahead up to this size.
inline constexpr qint64 kPreloadLimit = 8 * 1024 * 1024;

} // namespace viewer_screen

// Pages sideways through files of the drive: images, video, audio and text, each streamed
// from its download address, which is asked for once per file for the screen's life.
class ViewerScreen : public Page {
    Q_OBJECT
public:
    // Produces the download address of an item's key (Api, or a public link's client).
    using AddressFor = std::function<QCoro::Task<QString>(QString key)>;
    ViewerScreen(AddressFor addressFor, QList<DriveItem> items, int index,
                 std::function<void(DriveItem)> onDownload,
                 std::function<void(DriveItem)> onShare = {}, QWidget* parent = nullptr);
    ViewerScreen(const Api& api, QList<DriveItem> items, int index,
                 std::function<void(DriveItem)> onDownload,
                 std::function<void(DriveItem)> onShare = {}, QWidget* parent = nullptr);
    ~ViewerScreen() override;

    [[nodiscard]] int current() const { return m_current; }
    [[nodiscard]] const QList<DriveItem>& items() const { return m_items; }
    [[nodiscard]] bool chromeVisible() const { return m_chrome; }
    [[nodiscard]] viewer_screen::ViewerBar* bar() const { return m_bar; }
    // The buttons at the sides that page to the previous and next file.
    [[nodiscard]] viewer_screen::PagerButton* previousButton() const { return m_previous; }
    [[nodiscard]] viewer_screen::PagerButton* nextButton() const { return m_next; }
    // The pan-and-zoom area of the current page, when it shows a picture.
    [[nodiscard]] ZoomImage* currentZoom() const;
    // The built page of position `i`, or null when the pager released it.
    [[nodiscard]] QWidget* page(int i) const;
    // The content of page `i` once its address settled (a view or an UnavailableView).
    [[nodiscard]] QWidget* content(int i) const;

    void goTo(int index);
    QCoro::Task<QString> _url(DriveItem item);
    QCoro::Task<void> _openExternally(DriveItem item);
    void _toggleChrome();
    // How addresses are opened outside the app; the desktop's opener by default.
    static void setLauncher(std::function<bool(QUrl)> launcher);

    bool handleBack() override;

signals:
    void currentChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Address;
    class PageHost;
    void showCurrent();
    void updateBar();
    void placePagers();
    void close_();
    QWidget* buildContent(int i, const QString& url);

    AddressFor m_addressFor;
    QList<DriveItem> m_items;
    int m_current;
    std::function<void(DriveItem)> m_onDownload;
    std::function<void(DriveItem)> m_onShare;
    bool m_chrome = true;
    Qt::WindowStates m_stateBefore;
    QHash<QString, std::shared_ptr<Address>> m_urls;
    QHash<int, PageHost*> m_pages;
    QStackedWidget* m_stack;
    viewer_screen::ViewerBar* m_bar;
    viewer_screen::PagerButton* m_previous;
    viewer_screen::PagerButton* m_next;
    int m_wheel = 0;
};
