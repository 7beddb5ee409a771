#include "cli.h"

namespace cli {

void registerTransferCommands(Registry&) {}

} // namespace cli
