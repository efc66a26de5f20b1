/*
 * Collects the outcome of each module's tests and writes it as it arrives, either as aligned text
 * lines or as one JSON object a line, then sums it up. Every test and every unusable module is
 * kept as an entry. finish counts the entries into passes, failures, skips and an exit status, and
 * writeJunit groups the same entries by module into JUnit XML. begin, unusable and test write at
 * once, while finish and writeJunit only read the entries gathered before them.
 */
#include "check/check_report.h"

#include "text/json.h"
#include "text/text_file.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace zarn::host {

namespace {

// One decimal place, so 12.345 gives "12.3 ms".
std::string milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// Example: a<b & "c" gives a&lt;b &amp; &quot;c&quot;. Each byte of 0x80 and above becomes one
// '?', so a multi-byte UTF-8 character turns into a run of '?'. Each control byte other than tab
// and newline, carriage return included, also becomes one '?'.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML 1.0 has no room for most control characters, and wants valid UTF-8.
            if (byte < 0x20 && c != '\t' && c != '\n') {
                out += '?';
            } else if (byte >= 0x80) {
                out += '?';
            } else {
                out += c;
            }
        }
    }
    return out;
}

// A crash and a timeout count as failures just as a failed check does; a skip and a pass do not.
bool failed(TestResult::Kind kind) {
    return kind == TestResult::Kind::Fail || kind == TestResult::Kind::Crash ||
           kind == TestResult::Kind::Timeout;
}

} // namespace

void CheckReport::begin(const std::string& module, std::uint64_t seed, int level) {
    if (json_) {
        out_ << jsonLine({{"type", "module"}, {"module", module}, {"seed", seed}, {"level", level}})
             << std::endl;
        return;
    }
    out_ << "zarn-host check " << module << " (seed " << seed << ", level " << level << ")"
         << std::endl;
}

void CheckReport::unusable(const std::string& module, const std::string& why) {
    ++unusable_;
    // A module that was never tried has its failure in the JUnit report all the same.
    const bool tried = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& entry) { return entry.module == module; });
    // The entry is named loading.opens and carries the reason, so it lands in the module's JUnit
    // suite and finish counts it as a failure. It is added only when no test of this module is
    // recorded yet.
    if (!tried) {
        entries_.push_back({module, "loading.opens", 0, {TestResult::Kind::Fail, why, 0, ""}});
    }
    if (json_) {
        out_ << jsonLine({{"type", "unusable"}, {"module", module}, {"reason", why}}) << std::endl;
        return;
    }
    out_ << "zarn-host check " << module << ": " << why << std::endl;
}

void CheckReport::test(const std::string& module, const std::string& name, std::uint64_t seed,
                       const TestResult& result) {
    entries_.push_back({module, name, seed, result});
    // Only the first failure is kept. Example: module m.so, seed 7 and test replies.given_back
    // give "m.so --seed 7 --only '^replies.given_back$'", which finish prints after the program's
    // name.
    if (failed(result.kind) && repeatWith_.empty()) {
        repeatWith_ = module + " --seed " + std::to_string(seed) + " --only '^" + name + "$'";
    }
    if (json_) {
        // The keys keep this order in the written line; the time goes out as whole milliseconds.
        nlohmann::ordered_json line = {{"type", "test"},
                                       {"module", module},
                                       {"test", name},
                                       {"outcome", resultName(result.kind)},
                                       {"ms", static_cast<long long>(result.milliseconds)},
                                       {"seed", seed}};
        if (!result.reason.empty()) {
            line["reason"] = result.reason;
        }
        if (!result.output.empty()) {
            // What the module wrote is a field of the report, never a line of its own.
            line["output"] = repairedUtf8(result.output);
        }
        out_ << jsonLine(line) << std::endl;
        return;
    }
    // The result name is padded to 8, the test name to 30, and the time is right-aligned in 10;
    // snprintf cuts the line at 95 characters when the name is long.
    char head[96];
    std::snprintf(head, sizeof head, "  %-8s %-30s %10s", resultName(result.kind), name.c_str(),
                  milliseconds(result.milliseconds).c_str());
    out_ << head << (result.reason.empty() ? "" : "  " + result.reason) << std::endl;
    if (!result.output.empty()) {
        // Marked as the module's, and escaped: nothing it writes passes for a line of ours.
        out_ << "           the module wrote: " << visible(result.output.substr(0, 400))
             << (result.output.size() > 400 ? "..." : "") << std::endl;
    }
}

int CheckReport::finish() {
    int passed = 0;
    int failures = 0;
    int skipped = 0;
    for (const Entry& entry : entries_) {
        passed += entry.result.kind == TestResult::Kind::Pass;
        skipped += entry.result.kind == TestResult::Kind::Skip;
        failures += failed(entry.result.kind);
    }
    const bool ran = passed + failures > 0;
    // Example: 3 passed and 1 failed gives 1. A run of skips only, or any unusable module, gives 2
    // even when every other test passed.
    const int status = unusable_ > 0 || !ran ? 2 : failures > 0 ? 1 : 0;
    const char* verdict = status == 0 ? "SUCCESS" : "FAILURE";
    if (json_) {
        out_ << jsonLine({{"type", "summary"},
                          {"passed", passed},
                          {"failed", failures},
                          {"skipped", skipped},
                          {"verdict", verdict}})
             << std::endl;
        return status;
    }
    out_ << passed << " passed, " << failures << " failed";
    if (skipped > 0) {
        out_ << ", " << skipped << " skipped";
    }
    out_ << std::endl;
    // When a module was unusable, its reason was already written, so this note is left out.
    if (!ran && unusable_ == 0) {
        out_ << "no test ran" << std::endl;
    }
    if (!repeatWith_.empty()) {
        out_ << "repeat the first failure with: zarn-host check " << repeatWith_ << std::endl;
    }
    out_ << verdict << std::endl;
    return status;
}

bool CheckReport::writeJunit(const std::string& path) const {
    // std::map puts the suites in module-name order, and within a suite the entries keep the order
    // they were reported in. The pointers stay valid because entries_ does not change while this
    // const method runs.
    std::map<std::string, std::vector<const Entry*>> byModule;
    for (const Entry& entry : entries_) {
        byModule[entry.module].push_back(&entry);
    }
    std::ofstream file(path, std::ios::binary);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zarn-host check\">\n";
    for (const auto& [module, entries] : byModule) {
        int failures = 0;
        int skipped = 0;
        double seconds = 0;
        for (const Entry* entry : entries) {
            failures += failed(entry->result.kind);
            skipped += entry->result.kind == TestResult::Kind::Skip;
            seconds += entry->result.milliseconds / 1000;
        }
        file << "  <testsuite name=\"" << xmlEscaped(module) << "\" tests=\"" << entries.size()
             << "\" failures=\"" << failures << "\" errors=\"0\" skipped=\"" << skipped
             << "\" time=\"" << seconds << "\">\n";
        for (const Entry* entry : entries) {
            // The part before the first dot becomes the class name, such as "replies" for
            // replies.given_back; a name without a dot is its own class name.
            const std::size_t dot = entry->name.find('.');
            file << "    <testcase classname=\"" << xmlEscaped(entry->name.substr(0, dot))
                 << "\" name=\"" << xmlEscaped(entry->name) << "\" time=\""
                 << entry->result.milliseconds / 1000 << "\">";
            if (!entry->result.output.empty()) {
                file << "<system-out>" << xmlEscaped(entry->result.output) << "</system-out>";
            }
            if (failed(entry->result.kind)) {
                file << "<failure type=\"" << resultName(entry->result.kind) << "\" message=\""
                     << xmlEscaped(entry->result.reason) << "\">seed " << entry->seed
                     << "</failure>";
            } else if (entry->result.kind == TestResult::Kind::Skip) {
                file << "<skipped message=\"" << xmlEscaped(entry->result.reason) << "\"/>";
            }
            file << "</testcase>\n";
        }
        file << "  </testsuite>\n";
    }
    file << "</testsuites>\n";
    // Closing flushes, so fail() afterwards reports a file that could not be opened as well as a
    // write that failed.
    file.close();
    return !file.fail();
}

} // namespace zarn::host
