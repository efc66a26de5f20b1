// The file that keeps what operators set: one SQLite database, this process's alone while
// it is open. What is kept in it, and how, is the schema's (saved_state.h); this is the
// file itself.
//
// open() does, in turn:
// - takes the file for this process: another process that opens the same file is refused
//   at once, the refusal naming the file as given and the process that holds it (an open
//   file description lock on "<file>-lock" beside it, which holds that process's id);
// - refuses a file on a network share (NFS, SMB), where SQLite's locks are unreliable;
// - checks the database (PRAGMA integrity_check) and its schema version (user_version).
//   A file that is not a database, fails the check or was written by a newer program is
//   moved aside to "<file>.bad-<UTC time>" (its -wal and -shm with it), with a note naming
//   where; the newest backup that passes the check takes its place, or else the file
//   starts empty;
// - brings an older schema up to date, each step in a transaction of its own;
// - writes ahead (WAL) with synchronous=FULL, so that a commit() that returned survives
//   the process being killed and the machine losing power.
//
// backup() copies the database, while it is in use, to "<file>.backup-1", the backups
// before it moving down to "-2" and "-3" (keptBackups are kept).
//
// Everything here is called from one thread, the studio's; nothing is shared.
#pragma once

#include "text/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::host {

class StateFile {
public:
    // The schema this program writes; a file of a higher one is not read.
    // (schema.h has what each version keeps.)
    static int schemaVersion();
    static constexpr int keptBackups = 3;

    // One SQL statement, prepared once and run many times. Texts bound are copied.
    class Statement {
    public:
        Statement() = default;
        ~Statement();
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Parameters from 1, as SQLite counts them.
        Statement& bind(int index, std::int64_t value);
        Statement& bind(int index, std::string_view text);
        // Runs it to its next row: true when there is one, false when it is done; an error
        // when it failed (the message is SQLite's).
        [[nodiscard]] bool step(Error& error);
        // Runs a statement that gives no rows.
        Error run();
        // The current row's columns, from 0.
        std::int64_t integer(int column) const;
        std::string text(int column) const;
        // Clears what was bound, to run it again.
        void reset();
        explicit operator bool() const { return statement_ != nullptr; }

    private:
        friend class StateFile;
        explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
        sqlite3_stmt* statement_ = nullptr;
    };

    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Opens the database at `path` (created when absent), as above. `note` hears each thing
    // worth a transcript line (a file moved aside, a backup restored). An Error when the
    // file cannot be had: another process holds it, it is on a network share, its folder
    // cannot be written.
    Error open(const std::string& path, const std::function<void(const std::string&)>& note);
    bool isOpen() const { return database_ != nullptr; }
    const std::string& path() const { return path_; }

    // Runs SQL statements that give no rows.
    Error execute(const char* sql);
    // A statement to run; an empty one and the error when it cannot be prepared.
    Statement prepare(const char* sql, Error& error);

    // A transaction: what is done between begin() and commit() is kept whole or not at
    // all; commit() returns once it is on the disk.
    Error begin();
    Error commit();
    void rollback();

    // Copies the database to "<file>.backup-1", as above.
    Error backup();

private:
    void close();
    Error lock(const std::string& path);
    // Whether the database reads and is of a version this program knows; why not when not.
    std::optional<std::string> unreadable();
    // Moves the file aside and starts from the newest good backup, or empty.
    Error replace(const std::string& why, const std::function<void(const std::string&)>& note);
    Error migrate();
    Error openDatabase();

    std::string path_;
    sqlite3* database_ = nullptr;
    int lockFile_ = -1;
};

} // namespace zarn::host
