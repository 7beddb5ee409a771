#include "cli.h"

namespace cli {

void registerZipCommands(Registry&) {}

} // namespace cli
