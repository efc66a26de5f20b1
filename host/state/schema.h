// What the state file keeps, version by version: migration i (from 0) brings a database of
// schema version i to version i + 1, so that a file an older program wrote is brought up
// to date when it is opened (state_file.h), and the version this program writes is the
// number of migrations.
#pragma once

#include <vector>

namespace zarn::host {

// The SQL of each migration, in order; each runs in a transaction of its own.
const std::vector<const char*>& schemaMigrations();

} // namespace zarn::host
