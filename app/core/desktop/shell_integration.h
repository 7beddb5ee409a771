#pragma once

// Makes the desktop hand links and files to this program: on Windows the per-user handler
// of "pelloria:" links and the "Send to" entry that starts "pelloria --share", both
// pointing at the running program so that a moved installation stays reachable.
namespace shell_integration {

// Writes the registrations for the current user; failures leave the app working without
// them. Does nothing on systems whose entries come from the installed desktop files.
void registerWithShell();

} // namespace shell_integration
