#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QScrollArea;
class QVBoxLayout;
class PullToRefresh;
namespace ui {
class Button;
class Chip;
class FlowLayout;
class Segmented;
class LabelledSwitch;
class Text;
} // namespace ui

// Shares one file or folder: public links with a lifetime (and, for folders, a password),
// and people given direct access as viewers or editors. Opened full-window from the item
// actions; it keeps nothing once closed.
class ShareScreen : public Page {
    Q_OBJECT
public:
    ShareScreen(Api api, DriveItem item, QWidget* parent = nullptr);

    struct Lifetime {
        QString label;
        qint64 seconds;
    };
    // "1 hour" … "Never", in the order the chips show them.
    [[nodiscard]] static const QList<Lifetime>& lifetimes();
    // Every e-mail address found anywhere in `text`, lower-cased, without repeats, in the
    // order of first appearance.
    [[nodiscard]] static QStringList findEmails(const QString& text);

    // --- state, as the screen shows it ---
    [[nodiscard]] const DriveItem& item() const { return m_item; }
    [[nodiscard]] const std::optional<QList<ShareLink>>& links() const { return m_links; }
    [[nodiscard]] const std::optional<QList<Collaborator>>& people() const { return m_people; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] qint64 expiresIn() const { return m_expiresIn; }
    [[nodiscard]] bool usePassword() const { return m_usePassword; }
    [[nodiscard]] const QString& inviteRole() const { return m_inviteRole; }
    [[nodiscard]] bool creating() const { return m_creating; }
    [[nodiscard]] bool inviting() const { return m_inviting; }
    [[nodiscard]] bool _canCreate() const;
    [[nodiscard]] QStringList _pendingEmails() const;
    // The status badge of a link: its text and colour.
    [[nodiscard]] static std::pair<QString, QColor> badgeOf(const ShareLink& link);
    // "Never expires", "Expires …" or "Expired …".
    [[nodiscard]] static QString expiryText(const ShareLink& link);

    // --- parts, for tests ---
    [[nodiscard]] QLineEdit* passwordField() const { return m_password; }
    [[nodiscard]] QPlainTextEdit* emailField() const { return m_emails; }
    [[nodiscard]] ui::Button* createButton() const { return m_createButton; }
    [[nodiscard]] ui::Button* inviteButton() const { return m_inviteButton; }
    [[nodiscard]] ui::LabelledSwitch* passwordSwitch() const { return m_switch; }
    [[nodiscard]] ui::Text* passwordError() const { return m_passwordError; }
    [[nodiscard]] QList<ui::Chip*> lifetimeChips() const { return m_chips; }
    [[nodiscard]] QWidget* linkRows() const { return m_linkRows; }
    [[nodiscard]] QWidget* peopleRows() const { return m_peopleRows; }
    [[nodiscard]] QStringList emailChips() const;
    [[nodiscard]] QStackedWidget* body() const { return m_body; }
    enum BodyPage { StatePage = 0, SpinnerPage = 1, ContentPage = 2 };

    // --- operations ---
    void setExpiresIn(qint64 seconds);
    void setUsePassword(bool on);
    void setInviteRole(const QString& role);
    QCoro::Task<void> _load();
    QCoro::Task<void> _create();
    void _copy(const ShareLink& link);
    QCoro::Task<void> _delete(ShareLink link);
    QCoro::Task<void> _invite();
    QCoro::Task<void> _setRole(Collaborator person, QString role);
    QCoro::Task<void> _remove(Collaborator person);
    void close();

signals:
    // Emitted after every redraw of the state (tests wait on it).
    void stateShown();

private:
    void show_();
    void refreshForm();
    void buildLinks();
    void buildPeople();
    [[nodiscard]] QWidget* linkRow(const ShareLink& link);
    [[nodiscard]] QWidget* personBlock(const Collaborator& person);

    Api m_api;
    DriveItem m_item;
    std::optional<QList<ShareLink>> m_links;
    std::optional<QList<Collaborator>> m_people;
    std::optional<QString> m_error;
    qint64 m_expiresIn = 604800;
    bool m_usePassword = false;
    QString m_inviteRole = QStringLiteral("viewer");
    bool m_creating = false;
    bool m_inviting = false;

    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    QScrollArea* m_contentScroll;
    PullToRefresh* m_pull;
    QList<ui::Chip*> m_chips;
    ui::LabelledSwitch* m_switch = nullptr;
    QLineEdit* m_password;
    ui::Text* m_passwordError;
    ui::Button* m_createButton;
    QWidget* m_linksSection;
    QWidget* m_linkRows;
    QWidget* m_peopleRows;
    QPlainTextEdit* m_emails;
    QWidget* m_emailChipBox;
    ui::FlowLayout* m_emailChips;
    ui::Segmented* m_roleToggle;
    ui::Button* m_inviteButton;
};
