#include "state/schema.h"

namespace zarn::host {

const std::vector<const char*>& schemaMigrations() {
    static const std::vector<const char*> migrations = {
        // 1: names, locks, the routes of the studio's own routers, salvos, "always arm"
        // marks, each position's take mode, the record of who did what, and the tokens a
        // served studio wants beyond this machine. kept_whole
        // names the lists the file holds whole, in place of the scenario's ('salvos').
        R"sql(
CREATE TABLE names (
    device INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('source', 'destination')),
    number INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (device, kind, number)
) WITHOUT ROWID;
CREATE TABLE locks (
    device INTEGER NOT NULL,
    destination INTEGER NOT NULL,
    holder TEXT NOT NULL,
    PRIMARY KEY (device, destination)
) WITHOUT ROWID;
CREATE TABLE routes (
    device INTEGER NOT NULL,
    destination INTEGER NOT NULL,
    source INTEGER NOT NULL,
    PRIMARY KEY (device, destination)
) WITHOUT ROWID;
CREATE TABLE salvos (
    name TEXT PRIMARY KEY,
    place INTEGER NOT NULL
);
CREATE TABLE salvo_takes (
    salvo TEXT NOT NULL REFERENCES salvos (name) ON DELETE CASCADE ON UPDATE CASCADE,
    place INTEGER NOT NULL,
    device INTEGER NOT NULL,
    destination INTEGER NOT NULL,
    source INTEGER NOT NULL,
    PRIMARY KEY (salvo, place)
) WITHOUT ROWID;
CREATE TABLE tokens (
    holder TEXT PRIMARY KEY,
    token TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE kept_whole (
    list TEXT PRIMARY KEY
) WITHOUT ROWID;
CREATE TABLE always_arm (
    device INTEGER NOT NULL,
    destination INTEGER NOT NULL,
    PRIMARY KEY (device, destination)
) WITHOUT ROWID;
CREATE TABLE take_modes (
    position TEXT PRIMARY KEY,
    mode TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE record (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    who TEXT NOT NULL,
    action TEXT NOT NULL,
    device INTEGER,
    destination INTEGER,
    outcome TEXT NOT NULL
);
CREATE INDEX record_by_time ON record (time);
CREATE INDEX record_by_destination ON record (device, destination, time);
CREATE INDEX record_by_who ON record (who, time);
)sql",
    };
    return migrations;
}

} // namespace zarn::host
