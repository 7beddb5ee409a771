#pragma once

#include <QString>

// Starting with the user's session, in the tray. On Windows this is the value "Pelloria" of
// the current user's Run key; on other systems the freedesktop autostart entry
// pelloria.desktop in the user's autostart folder. Both start the program with "--hidden".
namespace autostart {

// Whether the program is set to start with the session, read from the system each time.
[[nodiscard]] bool enabled();
// Writes or removes the entry for `program` (the host program's full path). False when the
// system refused; callers read enabled() again either way.
bool setEnabled(bool on, const QString& program);

// The autostart entry's path and text for `program` (freedesktop systems).
[[nodiscard]] QString entryPath();
[[nodiscard]] QString entryText(const QString& program);
// The Exec value of an entry: the program quoted and escaped, then " --hidden".
[[nodiscard]] QString execLine(const QString& program);

} // namespace autostart
