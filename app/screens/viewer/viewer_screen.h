#pragma once

#include "nav/nav.h"
#include "service/api.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class MediaLease;
class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QVideoSink;
class QSlider;
class QStackedWidget;
class ZoomImage;
namespace ui {
class IconButton;
class Spinner;
class Text;
} // namespace ui

enum class ViewKind { image, video, audio, text, none };

// The rule that decides how a file opens: in the viewer (by kind), or not at all.
namespace viewer_screen {

// By the extension after the last "." (lower-cased); none without one.
[[nodiscard]] ViewKind viewKind(const QString& name);
// A file (not a folder) of a kind other than none.
[[nodiscard]] bool canView(const DriveItem& item);

// The first MiB of a text file as the viewers show it: UTF-8 with every bad or cut
// sequence replaced by U+FFFD.
inline constexpr qint64 kTextLimit = 1048576;
// Pictures beside the current page are fetched ahead up to this size.
inline constexpr qint64 kPreloadLimit = 8 * 1024 * 1024;
[[nodiscard]] QString decodeText(const QByteArray& bytes);

// A selectable monospaced text body on near-black, with "(empty file)" for an empty one
// and a muted note under it when given; `topMargin` keeps it below a translucent bar.
[[nodiscard]] QWidget* makeTextBody(const QString& text, bool empty, const QString& note,
                                    int topMargin);

// A translucent black bar with a back arrow, a one-line title, a subtitle and actions.
class ViewerBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerBar(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    void setActions(const QList<QWidget*>& actions);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] ui::IconButton* backButton() const { return m_back; }
    [[nodiscard]] QSize sizeHint() const override { return {400, 57}; }

signals:
    void backClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    ui::IconButton* m_back;
    QLabel* m_title;
    QLabel* m_subtitle;
    QString m_fullTitle;
    QWidget* m_actions;
};

} // namespace viewer_screen

// A file that can't be shown here: an icon, the reason, and the ways out that were given.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    UnavailableView(const QString& message, std::function<void()> onDownload,
                 std::function<void()> onOpenInBrowser, QWidget* parent = nullptr);
    [[nodiscard]] QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};

// A picture from a network address: downloaded with progress, then decoded on a worker
// thread straight to the size it is shown at (a large photo never exists in memory at
// full resolution), into a pan-and-zoom area of up to 6×. At most the file's size (`size`,
// 0 when unknown) is read, and never more than kImageLimit: a larger file shows the error
// view without being fetched, and a source that sends more is cut off and refused.
class ImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kImageLimit = 64 * 1024 * 1024;
    ImageView(QUrl url, qint64 size, std::function<QWidget*()> errorView,
               QWidget* parent = nullptr);
    ~ImageView() override;
    [[nodiscard]] ZoomImage* zoomArea() const { return m_zoom; }
    [[nodiscard]] bool failed() const { return m_failed; }
    // The size the picture is decoded at, for a natural size, in a box (device pixels).
    [[nodiscard]] static QSize decodeSize(QSize natural, QSize box);

signals:
    void tapped();
    void swiped(int direction);
    void shown(); // first frame with the picture painted

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> load();
    void fail();

    QUrl m_url;
    qint64 m_size;
    std::function<QWidget*()> m_errorView;
    ZoomImage* m_zoom;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_done = false;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Audio or video from a network address on the platform's media player, with the play
// button, the time labels and the slider. Only the current page plays; a page that stops
// being current pauses, and the player goes with the page.
class MediaView : public QWidget {
    Q_OBJECT
public:
    MediaView(QUrl url, bool audio, QString name, bool current,
               std::function<QWidget*()> errorView, QWidget* parent = nullptr);
    ~MediaView() override;

    void setCurrent(bool current);
    [[nodiscard]] bool initialised() const { return m_initialised; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool controlsShown() const;
    [[nodiscard]] qint64 position() const;
    [[nodiscard]] qint64 duration() const;
    [[nodiscard]] QMediaPlayer* player() const { return m_player; }
    [[nodiscard]] QSlider* slider() const { return m_slider; }
    [[nodiscard]] QString positionText() const;
    // The play/pause button's action.
    void togglePlay();
    // M:SS under an hour, H:MM:SS from one.
    [[nodiscard]] static QString _t(qint64 ms);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();
    void fail();
    [[nodiscard]] QRectF pictureRect() const;

    QString m_name;
    // The player reads the https source through the client's own transport, over a
    // loopback address that lives as long as this page.
    std::unique_ptr<MediaLease> m_lease;
    bool m_audio;
    bool m_current;
    std::function<QWidget*()> m_errorView;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QVideoSink* m_sink = nullptr;
    QImage m_frame;
    bool m_initialised = false;
    bool m_failed = false;
    bool m_controls = true;
    bool m_started = false;
    ui::Spinner* m_busy;
    ui::IconButton* m_play;
    QWidget* m_strip;
    QLabel* m_pos;
    QLabel* m_dur;
    QSlider* m_slider;
    bool m_settingSlider = false;
};

// The first MiB of a text file.
class TextView : public QWidget {
    Q_OBJECT
public:
    TextView(QUrl url, qint64 size, QWidget* parent = nullptr);
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString note() const { return m_note; }

signals:
    void loaded();

private:
    QCoro::Task<void> load();
    QUrl m_url;
    qint64 m_size;
    bool m_done = false;
    QString m_text;
    QString m_note;
};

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
    int m_wheel = 0;
};
