/*
 * Checks the line tokenizer and its inverse. tokenize splits a line into words: blanks separate
 * them, double quotes join text and are dropped, backslash escapes work inside quotes, and a # at
 * the start of a word outside quotes begins a comment. quoteWord must write any word so that
 * tokenize reads it back as exactly that one word, also after textLines has read it as a file's
 * line. The last two tests check that broken quotes set an error and that parseInt takes only
 * whole 32-bit decimal numbers with an optional sign.
 */
#include "text/text_file.h"
#include "text/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarn::host;

namespace {

TEST(Tokens, CutsWordsAndQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Each case pairs a line with its words: tabs and runs of spaces both separate, "key=\"on
    // air\"" yields key=on air, and # inside a word or inside quotes is kept. A \x escape takes
    // two hex digits and may give an embedded NUL.
    const Case cases[] = {
        {"route 1 17 3", {"route", "1", "17", "3"}},
        {"  \tsend  a\tb  ", {"send", "a", "b"}},
        {"source 1 1 \"CAM 1\"", {"source", "1", "1", "CAM 1"}},
        {"place d key=\"on air\" x=\"\"", {"place", "d", "key=on air", "x="}},
        {"\"\"", {""}},
        {"a \"q\\\"uote\" \"b\\\\s\" \"l\\nf\"", {"a", "q\"uote", "b\\s", "l\nf"}},
        {"# a comment", {}},
        {"send a b # and a comment", {"send", "a", "b"}},
        {"send a#b", {"send", "a#b"}},
        {"send \"#not a comment\"", {"send", "#not a comment"}},
        {"", {}},
        {"\"\\x41\\x7e\\x7F\" \"a\\x00b\"", {"A~\x7F", std::string("a\0b", 3)}},
        {"\"\\${x}\" \"$\\$\"", {"${x}", "$$"}},
    };
    for (const Case& c : cases) {
        const Tokens tokens = tokenize(c.line);
        // An empty what() means tokenize found no error, and every line here is well formed.
        EXPECT_EQ(tokens.error.what(), "") << c.line;
        EXPECT_EQ(tokens.words, c.words) << c.line;
        // What quoteWord writes reads back as the same word.
        for (const std::string& word : c.words) {
            // Round trip: each expected word, quoted on its own, must tokenize back to one word
            // equal to itself.
            const Tokens again = tokenize(quoteWord(word));
            ASSERT_EQ(again.words.size(), 1u) << word;
            EXPECT_EQ(again.words[0], word);
        }
    }
}

// What quoteWord writes reads back as the same one word, for words that would not read
// back as they are: a leading #, blanks of every kind, quotes, backslashes, line ends, a
// leading byte order mark. Each is read as a file's first line is, through textLines.
TEST(Tokens, QuotedAwkwardWordsReadBackAsThemselves) {
    const std::string words[] = {
        "#",
        "#not a comment",
        "#x",
        "a#b",
        "",
        " ",
        "\t",
        "a b",
        "\"",
        "\\",
        "\\n",
        "a\nb",
        "a\r",
        "\r\n",
        "x=\"y\"",
        "'",
        "%1",
        "key=",
        "\"\"",
        "# ",
        "a\tb",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBFid",
        "a\xEF\xBB\xBF",
        "\rx",
        std::string("\0", 1),
        std::string("a\0b\x01\x1F\x7F", 6),
        "\x0B\x0C",
        "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC",
        "${scenario}",
        "$${x}",
        "a${b}${",
        "$",
        "{$}",
    };
    for (const std::string& word : words) {
        const std::string written = quoteWord(word);
        // Appending \n makes the quoted word a one-line file, and exactly one line must come back,
        // so quoteWord has to escape any \n or \r in the word.
        const std::vector<std::string> lines = textLines(written + "\n");
        ASSERT_EQ(lines.size(), 1u) << "[" << visible(word) << "] as " << visible(written);
        const Tokens again = tokenize(lines[0]);
        EXPECT_EQ(again.error.what(), "") << visible(written);
        ASSERT_EQ(again.words.size(), 1u) << "[" << visible(word) << "] as " << visible(written);
        EXPECT_EQ(again.words[0], word) << visible(written);
        // Every ${ in it is written as one that begins no variable.
        std::vector<std::size_t> variables;
        // Collects the offset of each ${ in the word by searching again from at + 1. For "a${b}${"
        // that gives {1, 5}.
        for (std::size_t at = word.find("${"); at != std::string::npos;
             at = word.find("${", at + 1)) {
            variables.push_back(at);
        }
        // literalDollars[0] holds the offsets of the first word's ${ that were read as escaped,
        // and it must match the list built above exactly.
        EXPECT_EQ(again.literalDollars[0], variables) << visible(written);
    }
}

TEST(Tokens, ReportsBrokenQuotes) {
    // An unclosed quote, an unknown escape, a trailing backslash, \x with fewer than two digits,
    // and \x with non-hex digits must each set an error.
    for (const char* line :
         {"a \"open", "a \"bad \\q escape\"", "a \"trailing\\", "\"\\x4\"", "\"\\xZZ\"", "\"\\x"}) {
        EXPECT_NE(tokenize(line).error.what(), "") << line;
    }
}

TEST(Tokens, ParseIntTakesOnlyWhole32BitNumbers) {
    EXPECT_EQ(parseInt("17"), 17);
    // -2147483647 - 1 spells the 32-bit minimum without overflowing the literal, while 2147483648,
    // one past the maximum, is refused below.
    EXPECT_EQ(parseInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parseInt("+5"), 5);
    // The empty string, blanks around the digits, trailing text, hex, decimals and a lone sign are
    // all refused.
    for (const char* text : {"", " 1", "1 ", "1x", "2147483648", "0x10", "1.0", "-"}) {
        EXPECT_EQ(parseInt(text), std::nullopt) << text;
    }
}

} // namespace
