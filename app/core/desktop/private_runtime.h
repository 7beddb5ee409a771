#pragma once

#include <QString>

// The folder of the single-instance lock and the share socket. Whoever can create those
// names first receives every link and file a later start hands over, so they live only in
// a folder that this user owns and no one else may enter: the session's runtime folder
// when it is such a folder, else one made for the purpose in the user's cache folder.
// Never a name in the shared temporary folder.
namespace private_runtime {

// The folder, or an empty text when no private one can be had (the caller then goes
// without the lock or the socket rather than use a shared place).
[[nodiscard]] QString folder();

// Whether `path` is a folder (not a link to one) owned by this user with no access for
// others; with `narrow`, a folder of this user's that others may enter is closed first.
[[nodiscard]] bool isPrivateFolder(const QString& path, bool narrow);

} // namespace private_runtime
