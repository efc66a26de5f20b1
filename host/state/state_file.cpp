/*
 * Keeps one SQLite database as the program's state file and gives the rest of the program
 * statements and transactions on it. open() works in a fixed order: it refuses a folder on a
 * network share, locks a sibling "-lock" file, and opens the database. A database that fails its
 * check is moved aside and rebuilt from the newest passing backup, or left empty. open() then
 * refuses a read-only file, switches to WAL with full sync and foreign keys, and applies pending
 * schema migrations. Statement owns one prepared statement alone and finalizes it when destroyed
 * or overwritten. close() drops only the database handle, while the lock descriptor is held until
 * destruction.
 */
#include "state/state_file.h"

#include "state/schema.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace zarn::host {

namespace {

std::string lastError(sqlite3* database) {
    // sqlite3_open_v2 leaves the handle null only when it could not allocate one, so a null handle
    // is reported as out of memory.
    return database != nullptr ? sqlite3_errmsg(database) : "out of memory";
}

std::string systemError() {
    return std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For example, "state.db" gives ".", "/state.db" gives "/", and "/var/lib/state.db" gives
    // "/var/lib".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "20261213T170700Z"
std::string utcStamp() {
    // gmtime_r fills a caller's struct instead of shared storage. The stamp has one-second
    // resolution, so two stamps taken in the same second are equal.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Moves `from` to `to`, with its -wal and -shm when it has them.
bool moveDatabase(const std::string& from, const std::string& to) {
    // The companions move first. Their rename results are ignored, so only the main file's rename
    // decides the result.
    for (const char* part : {"-wal", "-shm"}) {
        if (exists(from + part)) {
            (void)std::rename((from + part).c_str(), (to + part).c_str());
        }
    }
    // A missing main file counts as moved, so replace() goes on even when there was nothing to
    // move.
    return !exists(from) || std::rename(from.c_str(), to.c_str()) == 0;
}

// The texts of the first `rows` rows of a statement that gives at least one, joined by
// "; ", or why it failed.
std::string firstText(sqlite3* database, const char* sql, bool& failed, int rows = 1) {
    sqlite3_stmt* statement = nullptr;
    // Failure means prepare failed or the first step gave no row. Running out of rows after at
    // least one row is not a failure.
    failed = sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK;
    std::string text;
    for (int row = 0; !failed && row < rows; ++row) {
        const int result = sqlite3_step(statement);
        if (result != SQLITE_ROW) {
            failed = row == 0; // after a row, what it gave is the answer
            break;
        }
        const unsigned char* column = sqlite3_column_text(statement, 0);
        // Rows are joined with "; ", so rows "a" and "b" give "a; b". A NULL column adds an empty
        // piece.
        text += (row == 0 ? "" : "; ") +
                std::string(column != nullptr ? reinterpret_cast<const char*>(column) : "");
    }
    if (failed) {
        text = lastError(database);
    }
    sqlite3_finalize(statement);
    return text;
}

// Why a database cannot be read as a state file of this program, or nothing.
std::optional<std::string> unreadableDatabase(sqlite3* database) {
    bool failed = false;
    // A healthy database yields the single row "ok", and up to three rows of problems are kept to
    // bound the message.
    const std::string check = firstText(database, "PRAGMA integrity_check", failed, 3);
    if (failed) {
        return "cannot be read (" + check + ")";
    }
    if (check != "ok") {
        // One line: the check's own lines joined.
        std::string said = check.substr(0, 200);
        // Each newline is swapped for "; " and the search resumes on the inserted text. The
        // 200-character cap is applied first, so the result can run a little longer.
        for (std::size_t at = 0; (at = said.find('\n', at)) != std::string::npos;) {
            said.replace(at, 1, "; ");
        }
        return "fails its check (" + said + ")";
    }
    const std::string version = firstText(database, "PRAGMA user_version", failed);
    if (failed) {
        return "cannot be read (" + version + ")";
    }
    // Only a higher version is refused; an equal or lower one passes, and migrate() raises a lower
    // one. With four migrations, a file at 5 is refused and a file at 2 is accepted.
    if (std::stoll(version) > StateFile::schemaVersion()) {
        return "was written by a newer zarn-host (schema " + version + "; this one reads up to " +
               std::to_string(StateFile::schemaVersion()) + ")";
    }
    return std::nullopt;
}

// Copies the database `from` into `to`, a whole database at once.
Error copyDatabase(sqlite3* from, sqlite3* to) {
    // Errors are read from the destination handle, because that is where the backup API reports
    // them.
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    if (copy == nullptr) {
        return Error(lastError(to));
    }
    // A page count of -1 copies every page in one step. sqlite3_backup_finish must run even after
    // a failed step to free the backup object, and its own result is checked too.
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        return Error(lastError(to));
    }
    return Error();
}

// File systems whose locks SQLite cannot trust.
bool onNetworkShare(const std::string& folder) {
    struct statfs about {};
    // When statfs fails, the folder is not treated as a share and open() carries on.
    if (statfs(folder.c_str(), &about) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(about.f_type);
    return type == 0x6969 /* NFS */ || type == 0x517B /* SMB */ || type == 0xFF534D42 /* CIFS */ ||
           type == 0xFE534D42 /* SMB2 */;
}

} // namespace

int StateFile::schemaVersion() {
    // The version equals the number of migrations, so each migration entry raises it by one.
    return static_cast<int>(schemaMigrations().size());
}

// Statement

StateFile::Statement::~Statement() {
    // Finalizing a null statement is a harmless no-op in SQLite, so an empty Statement can be
    // destroyed.
    sqlite3_finalize(statement_);
}

StateFile::Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

StateFile::Statement& StateFile::Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

StateFile::Statement& StateFile::Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

StateFile::Statement& StateFile::Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may point at a
    // temporary. The explicit size means no terminating NUL is needed.
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

bool StateFile::Statement::step(Error& error) {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    // SQLITE_DONE leaves `error` untouched. Callers pass one Error through a loop of `!error &&
    // step(error)`, so an earlier error is never cleared here.
    if (result != SQLITE_DONE) {
        error = Error(lastError(sqlite3_db_handle(statement_)));
    }
    return false;
}

Error StateFile::Statement::run() {
    Error error;
    while (step(error)) {
    }
    // The reset lets callers bind and run the same statement again, as the writers do once per
    // row.
    reset();
    return error;
}

std::int64_t StateFile::Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string StateFile::Statement::text(int column) const {
    // The byte count is read after sqlite3_column_text so that it matches the converted text. A
    // NULL column gives an empty string.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text != nullptr
               ? std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string();
}

void StateFile::Statement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_clear_bindings sets every parameter back to NULL, so a parameter left unbound on the
    // next run is NULL rather than the previous value.
    sqlite3_clear_bindings(statement_);
}

// StateFile

StateFile::~StateFile() {
    // The database is closed before the lock descriptor, so the lock is released only after this
    // process has stopped using the file.
    close();
    if (lockFile_ >= 0) {
        ::close(lockFile_);
    }
}

void StateFile::close() {
    if (database_ != nullptr) {
        // If statements are still unfinalized, close_v2 defers the real close until they are
        // finalized.
        sqlite3_close_v2(database_);
        database_ = nullptr;
    }
}

Error StateFile::open(const std::string& path,
                      const std::function<void(const std::string&)>& note) {
    // path_ is stored first because openDatabase(), replace() and every message read it.
    path_ = path;
    // The share check comes before locking, so no lock file is created on a share.
    if (onNetworkShare(folderOf(path))) {
        return Error("the state file " + path +
                     " is on a network share, where its locks cannot be trusted: give a file "
                     "on a disk of this machine");
    }
    // The lock is taken before the database is touched, so a second process is refused without
    // opening the file.
    if (const Error error = lock(path)) {
        return error;
    }
    if (const Error error = openDatabase()) {
        return error;
    }
    if (const std::optional<std::string> why = unreadable()) {
        if (const Error error = replace(*why, note)) {
            return error;
        }
    }
    // sqlite3_db_readonly gives 1 for a connection that opened read-only, for example because of
    // file permissions.
    if (sqlite3_db_readonly(database_, "main") == 1) {
        return Error("the state file " + path + " cannot be written");
    }
    // Written ahead, and on the disk when a commit returns.
    if (const Error error = execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                                    "PRAGMA foreign_keys = ON;")) {
        return Error("the state file " + path + ": " + error.what());
    }
    // Migrations run last, after WAL and full sync are on, so each migration's commit is durable.
    return migrate();
}

Error StateFile::lock(const std::string& path) {
    const std::string lockPath = path + "-lock";
    // O_CLOEXEC keeps the descriptor, and so the lock, out of child processes.
    const int file = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        return Error("cannot open " + lockPath + ": " + systemError());
    }
    // A zeroed flock has start 0 and length 0, which covers the whole file whatever its size.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // F_OFD_SETLK does not block. The lock belongs to this open file description, so it conflicts
    // even with a second open in the same process, and closing another descriptor to the file does
    // not drop it.
    if (fcntl(file, F_OFD_SETLK, &whole) != 0) {
        // The buffer is zeroed and the read leaves one byte spare, so the text stays terminated
        // after a short or failed read.
        char holder[32] = {};
        (void)pread(file, holder, sizeof holder - 1, 0);
        ::close(file);
        const std::string process(holder, strnlen(holder, sizeof holder));
        return Error("the state file " + path + " is in use by process " +
                     (process.empty() ? std::string("(unknown)") : process) +
                     ": one zarn-host at a time keeps a state file");
    }
    const std::string self = std::to_string(getpid());
    // Truncating first keeps a shorter id from leaving stale digits: "789" written over "123456"
    // without it would read "789456".
    if (ftruncate(file, 0) != 0 ||
        pwrite(file, self.data(), self.size(), 0) != static_cast<ssize_t>(self.size())) {
        ::close(file);
        return Error("cannot write " + lockPath + ": " + systemError());
    }
    // The descriptor stays open until the destructor, because closing it releases the lock.
    lockFile_ = file;
    return Error();
}

Error StateFile::openDatabase() {
    // close() comes first so that reopening from replace() does not leak the previous handle.
    close();
    if (sqlite3_open_v2(path_.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // The message is read before close() nulls the handle. sqlite3_open_v2 can return a handle
        // even on failure, and that handle must still be closed.
        const std::string why = lastError(database_);
        close();
        return Error("cannot open the state file " + path_ + ": " + why);
    }
    sqlite3_extended_result_codes(database_, 1);
    return Error();
}

std::optional<std::string> StateFile::unreadable() {
    return unreadableDatabase(database_);
}

Error StateFile::replace(const std::string& why,
                         const std::function<void(const std::string&)>& note) {
    // The handle is closed before the move, so no connection stays on the file being moved.
    close();
    const std::string aside = path_ + ".bad-" + utcStamp();
    if (!moveDatabase(path_, aside)) {
        return Error("the state file " + path_ + " " + why +
                     ", and cannot be moved aside: " + systemError());
    }
    // The note is given only after the move succeeded, and it names where the file went.
    note("the state file " + path_ + " " + why + ": moved aside to " + aside);
    // path_ no longer exists at this point, so this creates a new empty database.
    if (const Error error = openDatabase()) {
        return error;
    }
    // Backups are tried newest first, skipping missing numbers. If "-1" fails its check and "-2"
    // passes, "-2" is copied and "-3" is never opened.
    for (int number = 1; number <= keptBackups; ++number) {
        const std::string backup = path_ + ".backup-" + std::to_string(number);
        if (!exists(backup)) {
            continue;
        }
        sqlite3* saved = nullptr;
        const bool opened =
            sqlite3_open_v2(backup.c_str(), &saved, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
        const std::optional<std::string> bad =
            opened ? unreadableDatabase(saved) : std::optional<std::string>("cannot be opened");
        const Error copied = bad ? Error(*bad) : copyDatabase(saved, database_);
        // The handle is closed even after a failed open, since the open can still hand one back.
        sqlite3_close_v2(saved);
        // A false Error means success here, as everywhere in this code.
        if (!copied) {
            note("the state file " + path_ + " starts from its backup " + backup);
            return Error();
        }
        note("the backup " + backup + " is passed over: " + copied.what());
    }
    note("the state file " + path_ + " starts empty");
    return Error();
}

Error StateFile::migrate() {
    bool failed = false;
    // After replace(), the empty database reads version 0, so every migration runs.
    const std::string version = firstText(database_, "PRAGMA user_version", failed);
    if (failed) {
        return Error("the state file " + path_ + " cannot be read: " + version);
    }
    const std::vector<const char*>& migrations = schemaMigrations();
    // The current version is the index of the next migration. At version 2 with four migrations,
    // indices 2 and 3 run and set user_version to 3 and then 4.
    for (auto from = static_cast<std::size_t>(std::stoll(version)); from < migrations.size();
         ++from) {
        const std::string step = std::string(migrations[from]) +
                                 "\nPRAGMA user_version = " + std::to_string(from + 1) + ";";
        if (Error error = begin()) {
            return error;
        }
        if (const Error error = execute(step.c_str())) {
            // Only the failed step is undone; the steps already committed stay, and the next open
            // resumes from there.
            rollback();
            return Error("the state file " + path_ + " cannot be brought to schema " +
                         std::to_string(from + 1) + ": " + error.what());
        }
        if (const Error error = commit()) {
            return error;
        }
    }
    return Error();
}

Error StateFile::execute(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text in order and stops at the first failure. Its
    // message is allocated by SQLite and freed with sqlite3_free.
    if (sqlite3_exec(database_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Error error(message != nullptr ? message : lastError(database_));
        sqlite3_free(message);
        return error;
    }
    return Error();
}

StateFile::Statement StateFile::prepare(const char* sql, Error& error) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of `sql` is prepared. A success does not clear `error`, so callers
    // that chain several prepares keep the first failure.
    if (sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = Error(lastError(database_));
        return Statement();
    }
    return Statement(statement);
}

Error StateFile::begin() {
    // IMMEDIATE takes the write lock at the start, rather than at the first write.
    return execute("BEGIN IMMEDIATE");
}

Error StateFile::commit() {
    return execute("COMMIT");
}

void StateFile::rollback() {
    (void)execute("ROLLBACK");
}

Error StateFile::backup() {
    // Written whole under another name first, so that a crash never leaves half a backup.
    const std::string fresh = path_ + ".backup-new";
    // A leftover from an interrupted earlier backup is removed first.
    std::remove(fresh.c_str());
    sqlite3* copy = nullptr;
    Error error;
    if (sqlite3_open_v2(fresh.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        error = Error(lastError(copy));
    } else {
        error = copyDatabase(database_, copy);
    }
    // The copy's handle is closed on every path, including a failed open.
    sqlite3_close_v2(copy);
    if (error) {
        std::remove(fresh.c_str());
        return Error("cannot back up the state file " + path_ + ": " + error.what());
    }
    // Rotation runs from the oldest end: "-2" becomes "-3", overwriting it, then "-1" becomes
    // "-2". It runs only after the fresh copy succeeded, so a failed backup leaves the old ones
    // alone.
    for (int number = keptBackups; number > 1; --number) {
        const std::string older = path_ + ".backup-" + std::to_string(number - 1);
        if (exists(older)) {
            (void)std::rename(older.c_str(), (path_ + ".backup-" + std::to_string(number)).c_str());
        }
    }
    // A rename within one folder replaces the target in a single step, so "-1" is either the whole
    // copy or absent.
    if (std::rename(fresh.c_str(), (path_ + ".backup-1").c_str()) != 0) {
        return Error("cannot back up the state file " + path_ + ": " + systemError());
    }
    return Error();
}

} // namespace zarn::host
