#pragma once

#include <QByteArray>
#include <QStringList>

// What a later start asks of the running instance over the local socket, one JSON line:
// {"raise": true} to take the handed-over link and come to the front, or an array of
// absolute paths to share. Read apart from the socket, so that any line can be fed to it.
namespace share_host {

struct HandOver {
    bool raise = false;
    QStringList files; // absolute paths only; empty for a raise or a line of no use
};

[[nodiscard]] HandOver readHandOver(const QByteArray& line);

} // namespace share_host
