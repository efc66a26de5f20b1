// The Videohub Ethernet protocol, as bytes: blocks of text lines, each block a header line
// ("VIDEO OUTPUT ROUTING:", or "ACK"/"NAK"), its body lines, and an empty line. Pure: bytes
// in, blocks and their meaning out, and the texts to send; no sockets.
//
// Reading is incremental: feed it what a socket gave, in any pieces, and it gives every
// block that is complete. Lines end in LF or CRLF; blank lines between blocks are passed
// over. A line longer than maxLine or a block longer than maxBlock is an error: what is
// left of the block is skipped, up to its empty line, and reading goes on.
//
// Numbers on the wire count from 0 (output 0 is the first); the codec keeps them so.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::host {

namespace videohub {

constexpr std::size_t maxLine = 4096;
constexpr std::size_t maxBlock = 1 << 20;
// A block of more lines is sent as several blocks of the same header, each of this many
// lines at most (the last one of the rest), as a router sends its updates: no block we
// send comes near maxBlock, whatever the router's size.
constexpr std::size_t maxLinesPerBlock = 1024;

struct Block {
    std::string header; // without its colon: "VIDEO OUTPUT ROUTING", "ACK", "NAK"
    std::vector<std::string> lines;
};

class BlockReader {
public:
    struct Item {
        bool isBlock = true;
        Block block;       // a complete block
        std::string error; // else what was wrong
        std::string seen;  // and the first bytes of what was wrong
    };

    std::vector<Item> feed(std::string_view bytes);
    // Forgets a partial block (a connection ended mid-block).
    void reset();

private:
    void line(std::string text, std::vector<Item>& out);
    // Reports `error` with the first bytes of `seen`, then passes over the rest of the
    // block, up to its empty line.
    void skipBlock(std::string error, std::string_view seen, std::vector<Item>& out);

    std::string partial_;
    Block current_;
    bool inBlock_ = false;
    bool skipping_ = false; // after an error, up to the block's empty line
    std::size_t blockBytes_ = 0;
};

// What a block says, read leniently: every line it cannot read is kept in `badLines`.
struct Message {
    enum class Kind {
        Ack,
        Nak,
        Preamble,          // "PROTOCOL PREAMBLE": version
        Device,            // "VIDEOHUB DEVICE": present, inputs, outputs
        InputLabels,       // labels
        OutputLabels,      // labels
        MonitoringLabels,  // labels of the monitoring outputs, from 0
        Routing,           // "VIDEO OUTPUT ROUTING": routes (output, input)
        MonitoringRouting, // "VIDEO MONITORING OUTPUT ROUTING": routes (monitoring output, input)
        Locks,             // "VIDEO OUTPUT LOCKS": locks (output, 'O' | 'L' | 'U' | 'F')
        MonitoringLocks,   // "MONITORING OUTPUT LOCKS": the same of the monitoring outputs
        Ping,
        Other // any other block, passed over
    };
    Kind kind = Kind::Other;
    std::string header;
    std::string version;
    std::string model;
    bool present = true; // "Device present: true"; false for "false" and "needs_update"
    int inputs = -1;     // -1 unless given as a number (blanks after it passed over)
    int outputs = -1;
    int monitoring = 0; // "Video monitoring outputs", 0 unless given
    // The header was spelled otherwise than the document has it, with the same meaning
    // ("MONITOR OUTPUT LABELS", "Video Output Routing"): what it was read as. Unknown
    // headers are read as they are, of any case.
    std::string readAs;
    std::vector<std::pair<int, std::string>> labels;
    std::vector<std::pair<int, int>> routes;
    std::vector<std::pair<int, char>> locks;
    std::vector<std::string> badLines;
};

Message interpret(const Block& block);

// The texts to send. A block of more than maxLinesPerBlock lines goes in parts.
std::string block(const std::string& header, const std::vector<std::string>& lines);
std::string ack();
std::string nak();
std::string ping();
// A take: "VIDEO OUTPUT ROUTING:" (or "VIDEO MONITORING OUTPUT ROUTING:") with one
// "<output> <input>" line a route.
std::string routes(const std::vector<std::pair<int, int>>& outputToInput, bool monitoring = false);
// Locks: "VIDEO OUTPUT LOCKS:" (or "MONITORING OUTPUT LOCKS:") with one "<output> <O|L|U|F>"
// line a lock.
std::string locks(const std::vector<std::pair<int, char>>& outputLocks, bool monitoring = false);
// A label block, "INPUT LABELS" or "OUTPUT LABELS", one "<index> <text>" line a label.
std::string labels(const std::string& header, const std::map<int, std::string>& labels);
// What a router sends on connection: preamble, device, labels, routing, locks (for every
// output, as the client it is sent to sees them: 'O', 'L' or 'U').
struct Dump {
    std::string model;
    int inputs = 0;
    int outputs = 0;
    std::map<int, std::string> inputLabels;
    std::map<int, std::string> outputLabels;
    std::map<int, int> routing;
    std::map<int, char> locks;
};
std::string dump(const Dump& state);

} // namespace videohub

} // namespace zarn::host
