#pragma once

#include <QString>
#include <QStringList>

// One running instance per user on Linux, where a window cannot be found by its class: a
// lock held for the life of the first instance, in a folder only the user can enter. The
// kernel releases it when the process ends in any way, so a crashed instance never blocks
// the next start.
namespace single_instance {

// Takes the lock (kept until the process ends). False when another process holds it; any
// other failure counts as first, so the app always starts.
[[nodiscard]] bool claim();

// Where the lock lives: the private runtime folder (see private_runtime); empty when there
// is none.
[[nodiscard]] QString lockPath();

// What a later start does: hands its "pelloria:" link over through the handoff file, or
// its files to the share sheet, and asks the running instance to come to the front.
// Returns the exit code.
[[nodiscard]] int handOff(const QStringList& args);

} // namespace single_instance
