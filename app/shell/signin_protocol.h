#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

// The messages between the app and its sign-in process travel over the child's stdin and
// stdout, one JSON object per line: nothing on disk, no socket anyone else can reach.
//
// App to sign-in process, {"do": ...}:
//   "open" (with "url"), "show", "close", "clearCookies", "theme" (with "dark"), and
//   "fill" (with "email", "password"), which the process obeys only when a test started it
//   with its test switch.
// Sign-in process to app, {"event": ...}:
//   "shown" (with "x", "y", "width", "height" of the window), "loading", "loaded",
//   "cookies" (with "cookies": [{"name", "value"}] for the service's origin, sent whenever
//   they change), "closed" (the window closed, by the user or on request).
namespace signin_protocol {

// A line longer than this is not ours; it is dropped rather than buffered without end.
inline constexpr qsizetype maxLineBytes = 1 << 20;

[[nodiscard]] QByteArray encode(const QJsonObject& message);

// Takes every complete line off the front of `buffer` and returns the objects they hold.
// Lines that are not a JSON object are skipped; an unfinished line stays in `buffer` unless
// it already passed maxLineBytes, in which case it is thrown away up to its end.
[[nodiscard]] QList<QJsonObject> takeMessages(QByteArray& buffer, bool* dropped = nullptr);

} // namespace signin_protocol
