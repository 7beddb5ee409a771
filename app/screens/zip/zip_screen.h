#pragma once

#include "nav/page.h"
#include "service/api.h"
#include "zip/remote_zip.h"
#include "zip/zip_browser.h"

#include <QCoroTask>
#include <QListView>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QScrollArea;
class ZipListModel;
class ListHeader;
namespace ui {
class Text;
}

// Looks inside a ZIP archive on the service without downloading it: walks its folders,
// previews image and text entries after extracting them (asking for the password of an
// encrypted archive once per screen), and saves entries to the download folder.
class ZipScreen : public Page {
    Q_OBJECT
public:
    // Produces the download address of an item's key (Api, or a public link's client).
    using AddressFor = std::function<QCoro::Task<QString>(QString key)>;
    ZipScreen(AddressFor addressFor, DriveItem item, QWidget* parent = nullptr);
    ZipScreen(const Api& api, DriveItem item, QWidget* parent = nullptr);
    ~ZipScreen() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const QString& prefix() const { return m_prefix; }
    [[nodiscard]] const std::optional<QString>& password() const { return m_password; }
    [[nodiscard]] const DriveItem& item() const { return m_item; }
    [[nodiscard]] const QList<ZipEntry>& entries() const { return m_zip->entries(); }
    [[nodiscard]] ZipListModel* model() const { return m_model; }
    [[nodiscard]] ListHeader* listHeader() const { return m_header; }
    [[nodiscard]] QListView* listView() const { return m_list; }
    [[nodiscard]] QStackedWidget* body() const { return m_body; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString subtitleText() const;
    enum BodyPage { SpinnerPage = 0, StatePage = 1, ListPage = 2 };

    QCoro::Task<void> _load();
    [[nodiscard]] zip_browser::Children _children() const;
    // Walks into a subfolder of the folder shown.
    void _enter(const QString& folder);
    QCoro::Task<void> _openEntry(ZipEntry entry);
    // Runs `operation` under a modal busy card; its Cancel sets the flag the operation is
    // handed and gives up waiting at once (raising `ReadCancelled`).
    using Operation = std::function<QCoro::Task<void>(std::shared_ptr<bool> cancelled)>;
    QCoro::Task<void> _withProgress(Operation operation);
    // Runs the operation made for the password in use under the busy card, asking for the
    // password as needed (see `unlocked`). True when it completed and the screen still
    // exists; a cancel ends quietly and a failure is shown as a toast.
    using OperationFor = std::function<Operation(std::optional<QString> password)>;
    QCoro::Task<bool> _unlockedWithProgress(ZipEntry entry, OperationFor operationFor);
    QCoro::Task<void> _info(ZipEntry entry, QString message);
    // One folder up; true when already at the root.
    bool _back();
    // Extracts the entry into the download folder under a free name.
    QCoro::Task<void> _save(ZipEntry entry);
    // Writes bytes already extracted into the download folder; the path, or a failure.
    [[nodiscard]] static QString _saveBytes(const QString& name, const QByteArray& bytes);
    // The file name an entry is saved under in `folder` (free, and never a path).
    [[nodiscard]] static QString _saveName(const QString& folder, const QString& entryName);

    // The password dialog: the answer, or none when cancelled.
    [[nodiscard]] static QCoro::Task<std::optional<QString>>
    askPassword(QWidget* from, QString archiveName, bool wrong);

    bool handleBack() override;

signals:
    // After every redraw of the body (load finished, folder changed, password stored).
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void close_();
    void activate(int row);
    // Runs `attempt` with the stored password, asking for one first when the entry is
    // encrypted and none is stored, and again after each refusal. False when the dialog
    // was cancelled or the screen went away.
    using Attempt = std::function<QCoro::Task<void>(std::optional<QString> password)>;
    QCoro::Task<bool> unlocked(ZipEntry entry, Attempt attempt);

    AddressFor m_addressFor;
    DriveItem m_item;
    std::shared_ptr<RemoteZip> m_zip;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_prefix;
    std::optional<QString> m_password;

    ui::Text* m_title;
    ui::Text* m_subtitle;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    ZipListModel* m_model;
    QListView* m_list;
    ListHeader* m_header = nullptr;
};

// The user gave up waiting for an extraction.
class ReadCancelled : public PelloriaError {
public:
    ReadCancelled() : PelloriaError(QStringLiteral("Cancelled")) {}
};
