#pragma once

#include "format.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// Sheets, dialogs, busy cards and toasts, drawn inside the window of `from` over its content
// and awaited as coroutines by the screen that opened them.
namespace ui {

// The menu sheet: rises from the bottom of the window; completes when it closes.
[[nodiscard]] QCoro::Task<void>
showMenuSheet(QWidget* from, std::function<QList<QWidget*>()> builder, QWidget* header = nullptr);

// A sheet holding what `build` makes; `build` gets the function that closes the sheet.
// `heightFraction` of the window high (0: as high as its content). Completes when closed.
QCoro::Task<void> showSheet(QWidget* from, std::function<QWidget*(std::function<void()> close)> build,
                            qreal heightFraction = 0);
// A dialog whose body and buttons `build` fills; `finish(answer)` closes it. Dismissing it
// (Escape, a click beside it) answers false.
QCoro::Task<bool> showDialog(
    QWidget* from, const QString& title,
    std::function<void(QVBoxLayout* body, QHBoxLayout* buttons, std::function<void(bool)> finish)>
        build);

// A modal card holding only a busy indicator, which neither Escape nor a click beside it
// closes; with `onCancel` a "Cancel" button sits under the indicator and runs it. Returns
// the function that closes the card (safe to call more than once, or after the window went).
[[nodiscard]] std::function<void()> showBusy(QWidget* from, std::function<void()> onCancel = {});

} // namespace ui

// Transient messages and the two standard dialogs, shown over the window of `from`.
namespace util {

void toast(QWidget* from, const QString& message);
// A message with one action that stays until it is dismissed, its action is taken or
// another message replaces it.
void toastWithAction(QWidget* from, const QString& message, const QString& actionLabel,
                     std::function<void()> action);
// Hides the message shown now, if any.
void hideToast();
// The message showing now, or "" (for tests and accessibility).
[[nodiscard]] QString currentToast();
// The action label of the message showing now, or "".
[[nodiscard]] QString currentToastAction();
// Presses the action of the message showing now; false when it has none.
bool triggerToastAction();

[[nodiscard]] QCoro::Task<bool> confirm(QWidget* from, QString title, QString message,
                                        QString action, bool danger = false);

struct AskTextOptions {
    QString action = QStringLiteral("Save");
    QString hint;
    QString initial;
};
[[nodiscard]] QCoro::Task<std::optional<QString>> askText(QWidget* from, QString title,
                                                          AskTextOptions options = {});

// One text field of a form dialog.
struct FormField {
    QString objectName;
    QString placeholder;
    QString initial;
    std::optional<Glyph> leading;
    Qt::InputMethodHints hints = Qt::ImhNone;
};
struct FormOptions {
    QString message;
    QList<FormField> fields;
    QString action = QStringLiteral("Save");
    int focus = -1; // the field that takes the keyboard focus; -1 for none
};
// A dialog with a message and text fields. The fields' texts as typed when confirmed; none
// when cancelled or dismissed. Enter in a field does not confirm.
[[nodiscard]] QCoro::Task<std::optional<QStringList>> askForm(QWidget* from, QString title,
                                                              FormOptions options);

} // namespace util
