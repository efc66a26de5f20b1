// The record over HTTP: a search read from a request's parameters (or refused, saying
// why), and entries written as JSON and as CSV that a spreadsheet opens as text.
#include "serve/record_export.h"

#include <gtest/gtest.h>

using namespace zarn::host;

namespace {

TEST(RecordExport, ReadsASearchOrSaysWhyNot) {
    struct Case {
        const char* target;
        const char* error; // "" when it is a search
    };
    // Refusals name the range that is allowed: 0 to the largest int for device, 1 to 100000 for
    // limit, and 0 to the largest 64-bit value for from. A 20-digit from or a limit of 100001
    // fails.
    const Case cases[] = {
        {"/record", ""},
        {"/record?device=1&destination=17&by=GALLERY%201&from=5&to=9&limit=7", ""},
        {"/record?who=videohub%20client%201.2.3.4:5", ""},
        {"/record?destination=17", "\"destination\" wants a \"device\" too"},
        {"/record?device=x", "\"device\" wants a whole number from 0 to 2147483647"},
        {"/record?device=-1", "\"device\" wants a whole number from 0 to 2147483647"},
        {"/record?limit=100001", "\"limit\" wants a whole number from 1 to 100000"},
        {"/record?from=99999999999999999999",
         "\"from\" wants a whole number from 0 to 9223372036854775807"},
        {"/record?by=A&who=B", "a position (\"by\") or a holder (\"who\"), not both"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<RecordQuery> query =
            readRecordQuery(*readRequestTarget(c.target), error);
        EXPECT_EQ(error, c.error) << c.target;
        // A query is given exactly when error stays empty.
        EXPECT_EQ(query.has_value(), std::string(c.error).empty()) << c.target;
    }
    std::string error;
    const RecordQuery query = *readRecordQuery(
        *readRequestTarget("/record?device=1&destination=17&by=GALLERY%201&from=5&to=9&limit=7"),
        error);
    EXPECT_EQ(query.device, 1);
    EXPECT_EQ(query.destination, 17);
    // by becomes who with "position " in front, and %20 is decoded, so GALLERY%201 gives position
    // GALLERY 1.
    EXPECT_EQ(query.who, "position GALLERY 1");
    EXPECT_EQ(query.from, 5);
    EXPECT_EQ(query.to, 9);
    EXPECT_EQ(query.limit, 7u);
}

TEST(RecordExport, WritesJsonAndCsv) {
    // Times are milliseconds since the epoch, written out as UTC with milliseconds. The second
    // entry, with device -1 and destination 0, has both left out of its JSON object and blank in
    // its CSV row.
    const std::vector<RecordEntry> entries = {
        {1765653601123, {"position A", "destination 1 3 \"PGM, 1\"", 1, 3, "done"}},
        {1765653602000, {"position B", "=HYPERLINK(\"x\")", -1, 0, "refused: no"}},
    };
    EXPECT_EQ(
        recordJson(entries),
        R"j([{"time":"2025-12-13T19:20:01.123Z","who":"position A","action":"destination 1 3 \"PGM, 1\"","device":1,"destination":3,"outcome":"done"},)j"
        R"j({"time":"2025-12-13T19:20:02.000Z","who":"position B","action":"=HYPERLINK(\"x\")","outcome":"refused: no"}])j");
    // CSV rows end in CRLF. A field holding a quote or a comma is quoted, with inner quotes
    // doubled. A field starting with = gets a leading apostrophe, so a spreadsheet opens it as
    // text.
    EXPECT_EQ(recordCsv(entries),
              "time,who,action,device,destination,outcome\r\n"
              "2025-12-13T19:20:01.123Z,position A,\"destination 1 3 \"\"PGM, 1\"\"\",1,3,done\r\n"
              "2025-12-13T19:20:02.000Z,position B,\"'=HYPERLINK(\"\"x\"\")\",,,refused: no\r\n");
}

} // namespace
