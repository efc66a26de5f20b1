/*
 * Tests reading layout text into controls with properties, and refusing a broken line by naming
 * its number. It also tests Panels, which show a shared, read-only Layout under a panel id and
 * keep each instance's changes in its own copy. parseLayout returns its error inside the Layout,
 * so success is an empty what().
 */
#include "studio/panels.h"
#include "text/layout.h"

#include <gtest/gtest.h>

using namespace zarn::host;

namespace {

TEST(Layout, ReadsControlsAndTheirProperties) {
    // Comments after #, blank lines and leading spaces are skipped, and a quoted value may be
    // empty. Only the first = splits a property from its value, so text=x=y gives x=y.
    const Layout layout = parseLayout("# comment\n"
                                      "Button text=\"Dest 1\" statesheet=\"\"\n"
                                      "\n"
                                      "   Vid text=x=y   # tally\n"
                                      "Aud\n");
    ASSERT_EQ(layout.error.what(), "");
    ASSERT_EQ(layout.controls.size(), 3u);
    EXPECT_EQ(layout.controls[0].id, "Button");
    EXPECT_EQ(*layout.controls[0].find("text"), "Dest 1");
    EXPECT_EQ(*layout.controls[0].find("statesheet"), "");
    EXPECT_EQ(*layout.controls[1].find("text"), "x=y");
    // Aud has no property=value pairs, so its property list is empty.
    EXPECT_TRUE(layout.controls[2].properties().empty());
}

TEST(Layout, RefusesBrokenLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"Button\nButton\n", "line 2: the control \"Button\" is there already"},
        {"Button text\n", "line 1: \"text\" is no property=value"},
        {"Button =x\n", "line 1: \"=x\" is no property=value"},
        {"a=b\n", "line 1: a line starts with the control's id"},
        {"\nButton text=\"open\n", "line 2: the quote opened"},
    };
    for (const Case& c : cases) {
        // rfind(error, 0) == 0 checks that the message starts with the expected text, so whatever
        // the parser adds after it is allowed.
        EXPECT_EQ(parseLayout(c.text).error.what().rfind(c.error, 0), 0u)
            << c.text << " gave: " << parseLayout(c.text).error;
    }
    // A file that cannot be opened is reported through the same error.
    EXPECT_TRUE(loadLayout("/nonexistent/layout.zarn_ui").error);
}

TEST(Panels, AnswerTheControlCommands) {
    Panels panels;
    panels.show("1", std::make_shared<const Layout>(
                         parseLayout("Button text=A\nalm_1 value=1\nalm_2\nLabel\n")));
    std::string reply;
    // set reports what it looked for and missed: NoPanel when the panel id is not shown, NoControl
    // when the panel lacks the control.
    EXPECT_EQ(panels.set("1", "Button", "statesheet", "on"), Panels::Found::Yes);
    EXPECT_EQ(panels.set("2", "Button", "text", "x"), Panels::Found::NoPanel);
    EXPECT_EQ(panels.set("1", "Nothing", "text", "x"), Panels::Found::NoControl);
    EXPECT_EQ(panels.get("1", "Button", "all", reply), Panels::Found::Yes);
    // all answers every property as name=value lines; here the layout's own text comes before the
    // statesheet that was set.
    EXPECT_EQ(reply, "text=A\nstatesheet=on");
    EXPECT_EQ(panels.get("1", "alm_2", "value", reply), Panels::Found::Yes);
    // A property the control does not have reads as an empty value, not as NoControl.
    EXPECT_EQ(reply, "value=");
    EXPECT_EQ(panels.list("1", "alm_", reply), Panels::Found::Yes);
    // list takes a prefix of control ids and joins the matching ids with commas, here in layout
    // order.
    EXPECT_EQ(reply, "alm_1,alm_2");
    EXPECT_EQ(panels.list("3", "", reply), Panels::Found::NoPanel);
    // Showing the panel again starts it afresh.
    panels.show("1", std::make_shared<const Layout>(parseLayout("Button text=B\n")));
    EXPECT_EQ(*panels.control("Button")->find("text"), "B");
    // control() searches only what is shown now, and alm_1 went away with the old layout.
    EXPECT_EQ(panels.control("alm_1"), nullptr);
}

// One layout, read once, shown by two instances: what one instance sets is its own.
TEST(Panels, ShareTheirLayoutAndChangeOnlyTheirOwn) {
    const auto layout = std::make_shared<const Layout>(parseLayout("Button text=A\nVid\n"));
    Panels one;
    Panels other;
    one.show("1", layout);
    other.show("1", layout);
    EXPECT_EQ(one.set("1", "Button", "text", "changed"), Panels::Found::Yes);
    EXPECT_EQ(*one.control("Button")->find("text"), "changed");
    EXPECT_EQ(*other.control("Button")->find("text"), "A");
    // The shared Layout itself keeps A, so set changed a copy held by one Panels alone.
    EXPECT_EQ(*layout->controls[0].find("text"), "A");
    EXPECT_EQ(other.all().front().at(1).id, "Vid");
}

} // namespace
