// What a call across the relay carries, both ways: the data of a message kind turned into
// numbers and texts (relay_wire.h) on one side, and back into a record the other side's
// code can be handed on the other. Each side reads only what its own code built: zarn-host
// check reads the records of its tests and its host, the test's process what its
// component gives back.
#pragma once

#include "check/process_state.h"
#include "check/relay_wire.h"

#include <zarn_script_helper/records.h>
#include <zarn_script_helper/zarn_client_callback.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarn::host {

// How the data word of a call is carried.
enum class CallShape : std::int64_t {
    Null = 0,      // a null word
    Text = 1,      // a zero-terminated text
    Revertive = 2, // a RevertiveRecord
    Event = 3,     // a ControlEvent, its ParsedCommand with it as it is, counts and all
    Timer = 4,     // an int in the word itself
    GiveBack = 5,  // a reply handed out earlier by the side that now gets it back
};

// A given-back pointer that the side getting it never handed out.
constexpr std::int64_t unknownPointer = -1;

// Appends to `message` the shape and what the word `data` of `kind` carries (a message
// of zarn-host check's to a component). A give-back's pointer is the other side's, as
// `givenBack` is (unknownPointer for one it never handed out).
void putCallData(RelayMessage& message, int kind, void* data, std::int64_t givenBack);

// The record a call's numbers and texts from `first` on describe, built and owned here
// for the length of the call; `word()` is what the component is handed.
class CallData {
public:
    // Nothing, with why in `error`, when the parts do not describe a record.
    static std::unique_ptr<CallData> read(const RelayMessage& message, std::size_t first,
                                          std::string& error);
    void* word() const { return word_; }
    CallShape shape() const { return shape_; }
    // For GiveBack: the pointer as the other side said it.
    std::int64_t pointer() const { return pointer_; }

private:
    CallShape shape_ = CallShape::Null;
    void* word_ = nullptr;
    std::int64_t pointer_ = 0;
    std::vector<std::string> texts_;
    std::unique_ptr<char[]> revertive_;
    ParsedCommand parsed_{};
    ControlEvent event_{};
};

// A process state as texts and numbers, and back.
void putProcessState(RelayMessage& message, const ProcessState& state);
// From `firstText` and `firstNumber` on.
ProcessState readProcessState(const RelayMessage& message, std::size_t firstText,
                              std::size_t firstNumber);

} // namespace zarn::host
