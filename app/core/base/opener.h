#pragma once

#include "observable.h"

#include <QString>
#include <QUrl>

// Hands web pages and local files to the desktop's own programs (the browser, the file
// manager). On Linux the handler (xdg-open) starts even where no browser or file manager
// is installed and reports that only by its exit code, so a plain "started" would say
// nothing to the user: a handler that fails soon after starting is announced through
// `failures()`, which the app shows as a message.
namespace opener {

// Opens `url` (a web page, a local file or folder) with the desktop's handler. False when
// no handler could be started at all; a later failure of the handler is published as
// `whatFailed`, or a text that names what could not be started.
[[nodiscard]] bool open(const QUrl& url, QString whatFailed = {});

// The text of each failure of a handler that started; published on every failure.
[[nodiscard]] Observable<QString>& failures();

// Shows the file `path` selected in the system's file manager (Explorer; on Linux the
// freedesktop FileManager1 service, else its folder through the handler). A failure is
// published through `failures()`.
void reveal(QString path);

// The handler program (tests point it at a stand-in); empty restores the desktop's one.
void _setProgram(QString program);

} // namespace opener
