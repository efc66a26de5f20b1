// The one rule of source and destination names, which a scenario line, a page, a
// router-side client and a linked router's report are all held to.
#include "text/names.h"
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <string>

using namespace zarn::host;

namespace {

const char* const control = "a source name may not hold control characters";

TEST(SourceNames, AreRefusedTooLongOrHoldingAControlCharacter) {
    struct Case {
        std::string name;
        const char* refusal; // "" for none
    };
    std::string twoByteLongest;
    for (int i = 0; i < 127; ++i) {
        twoByteLongest += "\xC3\xA9"; // é
    }
    const Case cases[] = {
        {"CAM 1", ""},
        {"", ""},
        {"Caf\xC3\xA9", ""},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", ""}, // 東京
        {"\xF0\x9F\x8E\xA5 1", ""},       // an emoji, four bytes
        {"\xC2\x85 \xC2\xA0", ""},        // C1's next line and a no-break space are no C0
        {"a \"b\" \\c #d ${e} 'f'", ""},
        {std::string(255, 'n'), ""},
        {twoByteLongest + "n", ""},
        {std::string(256, 'n'), "a source name of 256 bytes, where 255 is the most"},
        {twoByteLongest + "\xC3\xA9", "a source name of 256 bytes, where 255 is the most"},
        {std::string("a\0b", 3), control},
        {std::string(1, '\0'), control},
        {"a\rb", control},
        {"a\nb", control},
        {"a\r\n", control},
        {"\tCAM", control},
        {"\x1B[31mRED", control},
        {"a\x1F", control},
        {"DEL\x7F", control},
        {"Caf\xC3\xA9\x01", control},
        {std::string(256, '\0'), "a source name of 256 bytes, where 255 is the most"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusesSourceName("source", c.name).what(), c.refusal) << visible(c.name);
    }
    EXPECT_EQ(refusesSourceName("destination", "a\x7F").what(),
              "a destination name may not hold control characters");
}

// Every byte of 0x00 to 0x1F and 0x7F is refused, in any place of a name; no other byte
// below 0x80 is.
TEST(SourceNames, RefuseEachControlByteAndNoOtherAsciiByte) {
    for (int byte = 0; byte < 0x80; ++byte) {
        const bool refused = byte < 0x20 || byte == 0x7F;
        for (const std::string& name : {std::string(1, static_cast<char>(byte)),
                                        "CAM " + std::string(1, static_cast<char>(byte)) + "1"}) {
            EXPECT_EQ(refusesSourceName("source", name).what(), refused ? control : "")
                << "byte " << byte;
        }
    }
}

} // namespace
