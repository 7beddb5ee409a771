#pragma once

#include "service/api.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVariantAnimation;

// What the sheet asks of the folder browser it shows: where to start, how to label the
// pick button and what to do with the chosen path.
struct FolderChoice {
    Api api;
    QString start;
    bool enterStart = true;
    QString title;
    bool allowRoot = true;
    std::function<std::optional<QString>(const QString& path)> labelFor;
    std::function<void(const QString& path)> onPick;
};

// The sheet that takes files shared into Pelloria from elsewhere: it slides up over the
// window, asks the host on "org.pelloria/share" for the files and the session, lets the
// user choose a folder of the drive, and hands the choice back to the host, which uploads.
class ShareSheet : public QWidget {
    Q_OBJECT
public:
    explicit ShareSheet(QWidget* parent);
    ~ShareSheet() override;

    static constexpr const char* channelName = "org.pelloria/share";

    // "2 files · a.jpg, b.jpg"; one name alone; "" for none.
    [[nodiscard]] static QString _summary(const QStringList& names);
    // The pick button's label for `path` ("" is the root).
    [[nodiscard]] static QString _labelFor(const QStringList& names, const QString& path);

    // How the folder browser is made: the drive's folder picker unless replaced (an empty
    // factory puts the picker back).
    using BrowserFactory = std::function<QWidget*(FolderChoice choice)>;
    static void setBrowserFactory(BrowserFactory factory);

    QCoro::Task<void> _load();
    void _send(const QString& path);
    void _cancel();

    // --- state, for tests ---
    [[nodiscard]] bool hasApi() const { return m_api.has_value(); }
    [[nodiscard]] const QStringList& names() const { return m_names; }
    [[nodiscard]] bool sending() const { return m_sending; }
    [[nodiscard]] bool cancelling() const { return m_cancelling; }
    [[nodiscard]] QWidget* sheet() const { return m_sheet; }
    [[nodiscard]] QWidget* browser() const { return m_browser; }
    [[nodiscard]] QString summaryText() const;

signals:
    // The slide animation reached its end (opened) or its start (closed).
    void opened();
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void showBody();

    std::optional<Api> m_api;
    QStringList m_names;
    QString m_folder;
    bool m_sending = false;
    bool m_cancelling = false;
    qreal m_slide = 0;

    QVariantAnimation* m_anim;
    QWidget* m_sheet;
    QLabel* m_summary;
    QStackedWidget* m_body;
    QWidget* m_waiting;
    QLabel* m_waitingText;
    QPointer<QWidget> m_browser;
};
