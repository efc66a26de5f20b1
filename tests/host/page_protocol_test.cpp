// The server's side of docs/page-protocol.md: the reader takes every message the document
// lists from the page, and a session that makes every kind of change sends only what the
// document lists, each with exactly its fields. (tests/page/page_protocol.test.mjs holds
// the page to the same document.)
#include "../support/stand_in_links.h"
#include "scenario/scenario_runner.h"
#include "serve/protocol.h"
#include "serve/studio_bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace zarn::host;

namespace {

using json = nlohmann::ordered_json;

// One documented field: its kind, which ofKind checks, and whether a message may leave it out.
struct Field {
    std::string kind; // number, text, boolean, array, object
    bool optional = false;
};
using Fields = std::map<std::string, Field>;
// A table of the document: its rows' names and each row's fields.
using Table = std::map<std::string, Fields>;

// The tables of the document, by the heading above each.
std::map<std::string, Table> documentTables() {
    // A file that does not open gives an empty map, which the tests then catch through their size
    // check or through at() throwing.
    std::ifstream file(PAGE_PROTOCOL_PATH);
    std::map<std::string, Table> tables;
    std::string heading;
    // row captures the second cell of a row named in backticks. field then picks each `name`, an
    // optional ?, and a kind out of that cell. For example, `id`? number gives id, optional,
    // number.
    const std::regex row(R"(^\| `([\w-]+)` \| ([^|]*)\|)");
    const std::regex field(R"(`([\w-]+)`(\?)? (\w+))");
    // The state's own tables: "| `name` | kind |", the kind ending in "?" when optional.
    const std::regex kindRow(R"(^\| `([\w-]+)` \| (\w+)(\?)? \|)");
    for (std::string line; std::getline(file, line);) {
        // A markdown heading names the tables below it by its words after the first space, so ###
        // Changes gives Changes.
        if (line.rfind("#", 0) == 0) {
            heading = line.substr(line.find(' ') + 1);
            continue;
        }
        // These paragraph openings act as headings too. They are cut at the first space at or
        // after index 3, so "An instance ..." gives An instance and "A router ..." gives A router.
        if (line.rfind("An instance", 0) == 0 || line.rfind("A router", 0) == 0) {
            heading = line.substr(0, line.find(' ', 3));
            continue;
        }
        std::smatch match;
        // kindRow is tried first because a kind row also matches row, where it would be read as a
        // row with no backticked fields. Its entries go under a row named fields.
        if (std::regex_search(line, match, kindRow)) {
            // match[3] matched means a ? followed the kind, so the field may be left out.
            tables[heading]["fields"][match[1]] = {match[2], match[3].matched};
        } else if (std::regex_search(line, match, row)) {
            Fields& fields = tables[heading][match[1]];
            const std::string cells = match[2];
            for (auto it = std::sregex_iterator(cells.begin(), cells.end(), field);
                 it != std::sregex_iterator(); ++it) {
                fields[(*it)[1]] = {(*it)[3], (*it)[2].matched};
            }
        }
    }
    return tables;
}

// Any kind not named here, object included, is checked as an object. number accepts integers only,
// so 1.5 would fail.
bool ofKind(const json& value, const std::string& kind) {
    return kind == "number"    ? value.is_number_integer()
           : kind == "text"    ? value.is_string()
           : kind == "boolean" ? value.is_boolean()
           : kind == "array"   ? value.is_array()
                               : value.is_object();
}

// Holds `object` to `fields` (besides the key that names it): each field documented, of
// its kind, and every one that may not be left out there.
void holdTo(const json& object, const Fields& fields, const std::string& named,
            const std::string& what) {
    // The key that names the message (type or change) is skipped because it is the table's row,
    // not one of its fields.
    for (const auto& [key, value] : object.items()) {
        if (key == named) {
            continue;
        }
        const auto found = fields.find(key);
        // ASSERT returns from holdTo at the first undocumented key, so found is never dereferenced
        // at end().
        ASSERT_NE(found, fields.end())
            << what << " sends \"" << key << "\", which is not documented";
        EXPECT_TRUE(ofKind(value, found->second.kind))
            << what << "'s " << key << " is " << value << ", not a " << found->second.kind;
    }
    // Then every field that may not be left out must be present.
    for (const auto& [key, field] : fields) {
        EXPECT_TRUE(field.optional || object.contains(key)) << what << " lacks " << key;
    }
}

TEST(PageProtocol, TheReaderTakesEveryMessageThePageSends) {
    // operator[] makes an empty table when the heading is missing, and the size check then fails.
    const Table page = documentTables()["From the page"];
    ASSERT_GE(page.size(), 9u) << "the document's table of the page's messages";
    for (const auto& [type, fields] : page) {
        json message = {{"type", type}, {"id", 7}};
        // For the name message, source and destination are both optional, yet one is needed. oneOf
        // lets the optional source through and no other optional field.
        bool oneOf = false; // name: a source or a destination, one of the two
        for (const auto& [key, field] : fields) {
            if (field.optional && (key != "source" || oneOf || type != "name")) {
                continue;
            }
            oneOf = oneOf || key == "source";
            // Each included field gets a plain value of its kind: 1, true, an array holding one
            // [1,2,3], arm for mode, and x for any other field.
            message[key] = field.kind == "number"    ? json(1)
                           : field.kind == "boolean" ? json(true)
                           : field.kind == "array"   ? json::array({json::array({1, 2, 3})})
                           : key == "mode"           ? json("arm")
                                                     : json("x");
        }
        const ParsedClientMessage parsed = parseClientMessage(message.dump());
        EXPECT_TRUE(parsed.action) << message << ": " << parsed.error;
        // The id 7 put on every message must come back through the parser.
        EXPECT_EQ(parsed.id, 7);
    }
    EXPECT_FALSE(parseClientMessage(R"({"type":"undocumented"})").action);
}

// A session that makes every kind of change the page hears.
class Session : public testing::Test {
protected:
    // The setup defines router 1, names source 1 CAM 1 and defines salvo one, which the test later
    // fires and deletes. The changes setup made are taken and dropped, so only the test's own
    // changes are checked.
    void SetUp() override {
        ScenarioRunner runner(studio, transcript,
                              ScenarioSettings(Variables{{"components", ZARN_COMPONENTS_DIR}}));
        ASSERT_TRUE(runner.run("module ry_dest ${components}/ry_dest/ry_dest\n"
                               "router 1 Video size 8 8\nsource 1 1 \"CAM 1\"\n"
                               "entry 8 1 12 \"3,0\"\nsalvo one 1 4 1\n",
                               "session", "."));
        bridge.takeChanges();
    }

    void collect() {
        // takeChanges answers what accumulated since the last call; an empty answer means nothing
        // changed and is not kept.
        const json message = bridge.takeChanges();
        if (!message.empty()) {
            messages.push_back(message);
        }
    }

    std::ostringstream out;
    // Members are built in declaration order, so out, transcript and studio each exist before the
    // member that takes them.
    Transcript transcript{out, Transcript::Format::Text, true};
    Studio studio{transcript};
    StudioBridge bridge{studio, transcript, ""};
    std::vector<json> messages;
};

TEST_F(Session, SendsOnlyWhatTheDocumentLists) {
    // apply answers with nothing on success. Collecting right after each action puts that action's
    // changes in a message of their own.
    const auto page = [&](ClientAction action) {
        EXPECT_FALSE(bridge.apply(action, "GALLERY 1")) << static_cast<int>(action.kind);
        collect();
    };
    // Builds an action with always set; any part not passed stays 0 or empty.
    const auto action = [](ClientAction::Kind kind, int device = 1, int destination = 0,
                           int source = 0, std::string name = "") {
        ClientAction made;
        made.kind = kind;
        made.device = device;
        made.destination = destination;
        made.source = source;
        made.name = std::move(name);
        made.always = true;
        return made;
    };
    const std::string folder = ZARN_COMPONENTS_DIR "/ry_dest";
    // place answers with nothing on success. The trailing words name the changes this step is
    // expected to bring.
    ASSERT_FALSE(studio.place("d", "ry_dest", folder, "g")); // instance, registered, line
    studio.send("d", "package_xpts_id=8");
    studio.send("d", "video_matrix_id=1");
    studio.send("d", "audio_matrix_id=2");
    studio.send("d", "destination_id=12");
    collect();
    page(action(ClientAction::Kind::Route, 1, 3, 1)); // route, property
    // Release with no instance named is refused and changes nothing, so no collect follows.
    EXPECT_TRUE(bridge.apply(action(ClientAction::Kind::Release), "GALLERY 1")) << "no instance";
    ClientAction release = action(ClientAction::Kind::Release);
    release.instance = "d";
    release.control = "Button";
    page(release);                                                    // selected
    page(action(ClientAction::Kind::NameSource, 1, 0, 2, "CAM 2"));   // source
    page(action(ClientAction::Kind::NameDestination, 1, 3, 0, "TX")); // destination
    page(action(ClientAction::Kind::Lock, 1, 3));                     // lock
    page(action(ClientAction::Kind::AlwaysArm, 1, 3));                // always-arm
    page(action(ClientAction::Kind::Fire, 0, 0, 0, "one"));           // firing
    ClientAction save = action(ClientAction::Kind::SalvoSave, 0, 0, 0, "three");
    save.takes = {{1, 6, 2}};
    page(save); // salvo
    ClientAction move = action(ClientAction::Kind::SalvoMove, 0, 0, 0, "three");
    move.place = 1;
    page(move);                                                    // salvo-order
    page(action(ClientAction::Kind::SalvoDelete, 0, 0, 0, "one")); // salvo-gone
    page(action(ClientAction::Kind::TakeMode, 0, 0, 0, "arm"));    // take-mode
    // lines-skipped: more lines in one message than it carries.
    for (int take = 0; take < 600; ++take) {
        // take % 5 and take % 7 cover destinations 4 to 8 and sources 1 to 7, so take 6 routes
        // source 7 to destination 5. All 600 routes go into one collect, so the message cannot
        // carry every line.
        ASSERT_FALSE(studio.route(1, 4 + take % 5, 1 + take % 7)); // 3 is locked
    }
    collect();
    ASSERT_FALSE(studio.defineSalvo("two", {{1, 5, 1}})); // salvo
    studio.defineRouter(2, "Audio", RouterSize{8, 8});    // router
    // Destroying d after the router is defined is meant to bring the gone change.
    studio.destroy("d");                                  // gone
    collect();

    // stale: a linked router that goes away, which the instance is registered on.
    StandInLinks away;
    away.state = {LinkStatus::State::Away, "gone"};
    ASSERT_FALSE(studio.place("e", "ry_dest", folder, ""));
    studio.send("e", "package_xpts_id=8");
    studio.send("e", "video_matrix_id=1");
    studio.send("e", "audio_matrix_id=2");
    studio.send("e", "destination_id=12");
    studio.useLinks(&away);
    // The link event for router 1 reaches instance e, which was registered like d.
    studio.linkEvents().linkAway(1, "gone");
    collect();

    const json state = bridge.state();
    studio.useLinks(nullptr);

    const std::map<std::string, Table> tables = documentTables();
    // The Changes table's rows are the change kinds.
    const Table& changes = tables.at("Changes");
    std::set<std::string> seen;
    for (const json& message : messages) {
        // Each collected message is itself held to the changes row, apart from its type.
        holdTo(message, tables.at("From the studio").at("changes"), "type", "a changes message");
        for (const json& change : message["changes"]) {
            const std::string kind = change["change"];
            seen.insert(kind);
            ASSERT_TRUE(changes.count(kind)) << "the change \"" << kind << "\" is not documented";
            holdTo(change, changes.at(kind), "change", "the change " + kind);
        }
    }
    std::set<std::string> documented;
    for (const auto& [kind, fields] : changes) {
        documented.insert(kind);
    }
    // Comparing the sets checks both ways: every documented kind appears in this session, and no
    // sent kind is missing from the document.
    EXPECT_EQ(seen, documented) << "a change the document lists is never sent, or the other way";

    holdTo(state, tables.at("From the studio").at("state"), "type", "the state");
    for (const json& instance : state["instances"]) {
        // Instances and routers have no naming key, so an empty name skips nothing.
        holdTo(instance, tables.at("An instance").at("fields"), "", "an instance");
    }
    for (const json& router : state["routers"]) {
        holdTo(router, tables.at("A router").at("fields"), "", "a router");
    }
    // The error and pong messages are built directly, with arbitrary arguments, only to check
    // their fields.
    holdTo(errorMessage("why", "text", 3), tables.at("From the studio").at("error"), "type",
           "an error");
    holdTo(pongMessage(3), tables.at("From the studio").at("pong"), "type", "a pong");
}

} // namespace
