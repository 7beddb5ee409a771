#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// Tab follows reading order: rows top to bottom, each row left to right, by where the
// controls are laid out. Qt's own chain follows the order widgets were created in, which
// puts a top bar built after its page's content behind that content.
namespace ui {

// Keeps the Tab chain of everything inside `container` in reading order. The order is
// taken again just before each Tab or Shift+Tab inside it, so a section that is rebuilt,
// or that flows differently at another width, needs no call of its own.
void followReadingOrder(QWidget* container);

// Reads `section` as one block where its top-left corner falls in its container, instead
// of row by row with what stands beside it: for columns and side panels, which are read
// one after the other.
void readAsGroup(QWidget* section);

// Sets the Tab chain inside `container` in reading order once, now.
void applyReadingOrder(QWidget* container);

// Moves the focus to the next (or previous) control inside `scope` in reading order,
// from its last back to its first: the keyboard stays inside an open dialog or sheet.
// Returns false when `scope` holds no control that takes the focus.
bool cycleFocusWithin(QWidget* scope, bool next);

// Rebuilding a section deletes the control the keyboard was on. Held across a rebuild, this
// puts the focus on the new control of the same object name once it is shown.
class KeepFocus {
public:
    explicit KeepFocus(QWidget* section);
    ~KeepFocus();
    KeepFocus(const KeepFocus&) = delete;
    KeepFocus& operator=(const KeepFocus&) = delete;

private:
    QPointer<QWidget> m_section;
    QPointer<QWidget> m_old;
    QString m_name;
};

} // namespace ui
