#include "state/kept_tokens.h"

namespace zarn::host {

namespace {

// The file's token for `key` in place of `token`, or `token` kept under `key`.
Error keepToken(StateFile::Statement& read, StateFile::Statement& write, const std::string& key,
                std::string& token) {
    if (token.empty()) {
        return Error(); // none is wanted
    }
    Error error;
    read.bind(1, key);
    const bool kept = read.step(error);
    if (kept) {
        token = read.text(0);
    }
    read.reset();
    if (error || kept) {
        return error;
    }
    return write.bind(1, key).bind(2, token).run();
}

} // namespace

Error keepTokens(StateFile& file, std::string& server,
                 std::map<std::string, std::string>& positions) {
    Error error;
    StateFile::Statement read = file.prepare("SELECT token FROM tokens WHERE holder = ?1", error);
    StateFile::Statement write = file.prepare("INSERT INTO tokens VALUES (?1, ?2)", error);
    if (!error) {
        error = file.begin();
    }
    // The server's own under "", each position's under "position <name>".
    if (!error) {
        error = keepToken(read, write, "", server);
    }
    for (auto& [position, token] : positions) {
        if (!error) {
            error = keepToken(read, write, "position " + position, token);
        }
    }
    if (!error) {
        error = file.commit();
    }
    if (error) {
        file.rollback();
        return Error("the state file " + file.path() + " cannot keep the tokens: " + error.what());
    }
    return Error();
}

} // namespace zarn::host
