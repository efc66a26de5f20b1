// What went wrong, in words, or nothing when all went well: the result of every operation
// of the host that can fail without a value to give (a route refused, a module that does
// not load, a scenario line that cannot run). It cannot be dropped without a word: the
// compiler warns where a call's Error is not looked at.
//
//   if (const Error refused = studio.route(1, 17, 3)) {
//       transcript.warning("", refused.what());
//   }
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace zarn::host {

class [[nodiscard]] Error {
public:
    // Nothing went wrong.
    Error() = default;
    // What went wrong; an empty text is nothing wrong.
    explicit Error(std::string what) : what_(std::move(what)) {}
    explicit Error(const char* what) : what_(what) {}

    // True when something went wrong, as std::error_code has it.
    explicit operator bool() const { return !what_.empty(); }
    // What went wrong, in words; "" when nothing did.
    const std::string& what() const { return what_; }

    bool operator==(const Error& other) const { return what_ == other.what_; }
    bool operator!=(const Error& other) const { return what_ != other.what_; }

private:
    std::string what_;
};

// What went wrong, or nothing: for messages and test output.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.what();
}

} // namespace zarn::host
