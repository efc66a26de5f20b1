// The tokens a served studio wants beyond this machine, kept in its state file so that the
// addresses operators were given (?token=...) still work after a restart or a reboot, as a
// service restarts. A token is made up once, the first time the file is used for it, and
// read back every time after; deleting the file's `tokens` rows makes new ones.
#pragma once

#include "state/state_file.h"
#include "text/error.h"

#include <map>
#include <string>

namespace zarn::host {

// For the server's token ("" for none wanted) and each position's (by position; "" for
// none wanted): the one the file keeps, or the one given, which the file keeps from now
// on. Runs before the studio's thread starts, which writes the file from then on.
Error keepTokens(StateFile& file, std::string& server,
                 std::map<std::string, std::string>& positions);

} // namespace zarn::host
