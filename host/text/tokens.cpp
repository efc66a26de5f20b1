/*
 * Cuts a scenario or layout line into words, undoing quotes and escapes and recording where each
 * \$ put a literal dollar, and writes text back in a form that tokenize reads as that one word.
 * tokenize walks the line once with one index, alternating between skipping blanks and gathering a
 * word whose quoted and unquoted parts join without a gap. The first malformed piece sets the
 * result's error and returns at once, keeping the words cut before it. quoteWord returns text
 * unchanged when nothing in it needs care, and otherwise quotes all of it. parseInt reads a whole
 * text as a signed int.
 */
#include "text/tokens.h"

#include "text/utf8.h"

#include <climits>

namespace zarn::host {

namespace {

// Only these three bytes separate words; a line feed is not one of them, so it stays inside a
// word.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The value of a hexadecimal digit, or -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

Tokens tokenize(const std::string& line) {
    Tokens tokens;
    // A NUL is refused before any cutting, so that error comes with no words; its column is
    // 1-based, so a NUL at index 4 reports column 5.
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) {
        tokens.error = Error("a NUL byte at column " + std::to_string(nul + 1));
        return tokens;
    }
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i])) {
            ++i;
        }
        // A # starts a comment only where a word would begin; inside a word, as in a#b, it is kept
        // as an ordinary byte.
        if (i == n || line[i] == '#') {
            break;
        }
        std::string word;
        std::vector<std::size_t> dollars;
        // Quoted and unquoted runs join into one word until an unquoted blank: key="on air" gives
        // key=on air, and a lone "" gives an empty word that is still pushed.
        while (i < n && !isBlank(line[i])) {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            // The quote's index is kept to name its column if the line ends before a closing
            // quote.
            const std::size_t opened = i++;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word += c;
                    continue;
                }
                // A backslash as the last byte leaves closed false, so the line is reported as an
                // unclosed quote rather than as a bad escape.
                if (i == n) {
                    break;
                }
                const char escaped = line[i++];
                switch (escaped) {
                case 'n':
                    word += '\n';
                    break;
                case 't':
                    word += '\t';
                    break;
                case 'r':
                    word += '\r';
                    break;
                case '"':
                case '\\':
                    word += escaped;
                    break;
                case '$':
                    // The offset is taken before the dollar is appended, so it is the dollar's
                    // index in the word: for "a\$b" it is 1.
                    dollars.push_back(word.size());
                    word += '$';
                    break;
                case 'x': {
                    // Each digit is bounds-checked on its own, and i already points past the x; i
                    // - 1 is the 1-based column of the backslash, which sits at index i - 2.
                    const int high = i < n ? hexDigit(line[i]) : -1;
                    const int low = i + 1 < n ? hexDigit(line[i + 1]) : -1;
                    if (high < 0 || low < 0) {
                        tokens.error = Error("\\x at column " + std::to_string(i - 1) +
                                             " wants two hexadecimal digits");
                        return tokens;
                    }
                    // high * 16 + low is at most 255: \x41 gives 4 * 16 + 1 = 65, and \x00 puts a
                    // NUL into the word although a raw NUL in the line is refused.
                    word += static_cast<char>(high * 16 + low);
                    i += 2;
                    break;
                }
                default:
                    tokens.error =
                        Error("unknown escape \\" + std::string(1, escaped) + " in quotes");
                    return tokens;
                }
            }
            if (!closed) {
                tokens.error = Error("the quote opened at column " + std::to_string(opened + 1) +
                                     " is not closed");
                return tokens;
            }
        }
        // words and literalDollars are pushed together, so their indices match one for one.
        tokens.words.push_back(std::move(word));
        tokens.literalDollars.push_back(std::move(dollars));
    }
    return tokens;
}

std::string quoteWord(const std::string& text) {
    // A word that starts with a byte order mark is quoted too: first in a file, the mark
    // would be passed over as the file's own.
    // A control character is escaped: a NUL would make the line no line of words, a line
    // end would end it. A ${ is written \${, which begins no variable.
    bool plain = !text.empty() && text[0] != '#' && text.rfind("\xEF\xBB\xBF", 0) != 0 &&
                 text.find("${") == std::string::npos;
    // Besides these bytes, an empty text forces quoting because it must be written "", and a
    // leading # because it would start a comment.
    for (char c : text) {
        if (isBlank(c) || c == '"' || c == '\\' || isControl(c)) {
            plain = false;
        }
    }
    if (plain) {
        return text;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\r':
            quoted += "\\r"; // a raw CR would end the line it is written in
            break;
        case '$':
            // Only a dollar followed by { is escaped; a lone $ stays as it is, since tokenize
            // reads it back unchanged.
            quoted += at + 1 < text.size() && text[at + 1] == '{' ? "\\$" : "$";
            break;
        default:
            // Control bytes other than LF, tab and CR go out as \xNN in uppercase hex, which
            // hexDigit reads back since it takes both cases: byte 0x07 gives \x07.
            if (isControl(c)) {
                const auto byte = static_cast<unsigned char>(c);
                quoted += "\\x";
                quoted += hex[byte >> 4];
                quoted += hex[byte & 15];
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::optional<int> parseInt(std::string_view text) {
    std::size_t at = 0;
    // A sign is taken only at the start; a lone "-" or "+" leaves no digits and gives nothing.
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        at = 1;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[at] - '0');
        // The magnitude stops at INT_MAX + 1, that of INT_MIN, so no run of digits can overflow
        // the long long: "2147483648" passes here and survives the range check below only when
        // negated.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // With the sign applied, -2147483648 fits and 2147483648 does not.
    if (value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace zarn::host
