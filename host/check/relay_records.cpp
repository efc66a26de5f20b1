/*
 * Turns call data and process states into relay messages and back. putCallData() appends a
 * CallShape number and then the shape's numbers and texts; CallData::read() checks a received
 * message against that layout and rebuilds the record the module's code expects, with every
 * pointer aimed into storage the CallData owns. putProcessState() and readProcessState() carry a
 * ProcessState as five texts and two numbers, its lists joined with NUL after each line, and must
 * agree on their order.
 */
#include "check/relay_records.h"

#include <cstring>

namespace zarn::host {

namespace {

// A null pointer becomes no text, so a null field and an empty one stay apart across the relay.
std::optional<std::string> textAt(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Every line ends with '\0': {"a", "b"} gives "a\0b\0", an empty list "" and one empty line "\0".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\0';
    }
    return text;
}

// Reads back what joined() made, a line up to each '\0': "a\0b\0" gives {"a", "b"}; text after the
// last '\0' is dropped and no text gives no lines.
std::vector<std::string> split(const std::optional<std::string>& text) {
    std::vector<std::string> lines;
    if (!text) {
        return lines;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text->substr(start, end - start));
    }
    return lines;
}

} // namespace

// The shape is appended after any numbers already there, so in a Call after the instance and kind
// it lands at number 2.
void putCallData(RelayMessage& message, int kind, void* data, std::int64_t givenBack) {
    const auto shape = [&](CallShape s) {
        message.numbers.push_back(static_cast<std::int64_t>(s));
    };
    // A timer is checked before null, since its word is a number sent as it is, zero included.
    if (kind == zarn_kind_timer) {
        shape(CallShape::Timer);
        message.numbers.push_back(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data)));
        return;
    }
    if (data == nullptr) {
        shape(CallShape::Null);
        return;
    }
    if (kind == zarn_kind_give_back) {
        shape(CallShape::GiveBack);
        // A give-back sends the other side's number found for the pointer, not the pointer itself.
        message.numbers.push_back(givenBack);
        return;
    }
    if (kind == zarn_kind_revertive) {
        const auto* record = static_cast<const RevertiveRecord*>(data);
        shape(CallShape::Revertive);
        message.numbers.insert(message.numbers.end(), {record->device, record->index,
                                                       record->reserved0, record->reserved1});
        message.texts.emplace_back(record->text);
        return;
    }
    if (kind == zarn_kind_control_event) {
        const auto* event = static_cast<const ControlEvent*>(data);
        const ParsedCommand* parsed = event->event;
        shape(CallShape::Event);
        // Numbers: the two reserved fields, whether parsed, the sub-part count and whether it has
        // a value; texts: panel and control, then the command, the value and all maxSubParts
        // sub-parts, however many are counted.
        message.numbers.insert(message.numbers.end(),
                               {event->reserved0, event->reserved1, parsed != nullptr ? 1 : 0,
                                parsed != nullptr ? parsed->subPartCount : 0,
                                parsed != nullptr && parsed->hasValue ? 1 : 0});
        message.texts.push_back(textAt(event->panel));
        message.texts.push_back(textAt(event->control));
        if (parsed != nullptr) {
            message.texts.push_back(textAt(parsed->command));
            message.texts.push_back(textAt(parsed->value));
            for (const char* part : parsed->subParts) {
                message.texts.push_back(textAt(part));
            }
        }
        return;
    }
    // Parent commands, and the words of any other kind, are texts.
    shape(CallShape::Text);
    // The data is taken as a NUL-terminated text.
    message.texts.emplace_back(static_cast<const char*>(data));
}

// `first` is the index of the shape; the call's texts are read from text 0, so the message's texts
// must hold only the call data.
std::unique_ptr<CallData> CallData::read(const RelayMessage& message, std::size_t first,
                                         std::string& error) {
    auto data = std::make_unique<CallData>();
    const std::int64_t shape = message.number(first);
    const auto wrong = [&](const char* what) {
        error = std::string("a call whose ") + what + " does not add up";
        return nullptr;
    };
    // A negative shape or one past GiveBack is refused before it is cast.
    if (shape < 0 || shape > static_cast<std::int64_t>(CallShape::GiveBack)) {
        return wrong("shape");
    }
    data->shape_ = static_cast<CallShape>(shape);
    switch (data->shape_) {
    case CallShape::Null:
        return data;
    case CallShape::Timer:
        data->word_ =
            reinterpret_cast<void*>(static_cast<std::intptr_t>(message.number(first + 1)));
        return data;
    case CallShape::GiveBack:
        data->pointer_ = message.number(first + 1);
        return data;
    case CallShape::Text:
        if (!message.text(0)) {
            return wrong("text");
        }
        data->texts_.push_back(*message.text(0));
        // word_ points into texts_[0], so texts_ must not grow after it.
        data->word_ = data->texts_[0].data();
        return data;
    case CallShape::Revertive: {
        if (!message.text(0) || message.numbers.size() < first + 5) {
            return wrong("revertive");
        }
        const std::string& text = *message.text(0);
        // The record is sized by revertiveRecordSize for the text's length, and the text copied
        // with its terminator.
        data->revertive_ = std::make_unique<char[]>(revertiveRecordSize(text.size()));
        auto* record = reinterpret_cast<RevertiveRecord*>(data->revertive_.get());
        record->device = static_cast<std::int32_t>(message.number(first + 1));
        record->index = static_cast<std::int32_t>(message.number(first + 2));
        record->reserved0 = static_cast<std::int32_t>(message.number(first + 3));
        record->reserved1 = static_cast<std::int32_t>(message.number(first + 4));
        std::memcpy(record->text, text.c_str(), text.size() + 1);
        data->word_ = record;
        return data;
    }
    case CallShape::Event: {
        const bool parsed = message.number(first + 3) != 0;
        // A parsed event needs 4 + maxSubParts texts, else exactly 2, and six numbers from
        // `first`.
        const std::size_t texts = parsed ? 4 + ParsedCommand::maxSubParts : 2;
        if (message.numbers.size() < first + 6 || message.texts.size() != texts) {
            return wrong("control event");
        }
        // Every text kept first, so that the pointers into them stay where they are.
        data->texts_.reserve(texts);
        std::vector<const char*> pointers;
        for (const std::optional<std::string>& text : message.texts) {
            data->texts_.push_back(text.value_or(""));
            // A null text stays a null pointer, so a field sent as absent reads null again.
            pointers.push_back(text ? data->texts_.back().c_str() : nullptr);
        }
        data->event_.reserved0 = static_cast<std::int32_t>(message.number(first + 1));
        data->event_.reserved1 = static_cast<std::int32_t>(message.number(first + 2));
        data->event_.panel = pointers[0];
        data->event_.control = pointers[1];
        if (parsed) {
            data->parsed_.command = pointers[2];
            data->parsed_.value = pointers[3];
            for (int i = 0; i < ParsedCommand::maxSubParts; ++i) {
                data->parsed_.subParts[i] = pointers[4 + static_cast<std::size_t>(i)];
            }
            data->parsed_.subPartCount = static_cast<std::int32_t>(message.number(first + 4));
            data->parsed_.hasValue = message.number(first + 5) != 0;
            data->event_.event = &data->parsed_;
        }
        data->word_ = &data->event_;
        return data;
    }
    }
    // Reached only for a shape value in range that no case handles.
    return wrong("shape");
}

void putProcessState(RelayMessage& message, const ProcessState& state) {
    // Texts go folder, alarm, limits, environment, signals, and numbers mask, threads: the order
    // readProcessState() reads them in.
    message.texts.insert(message.texts.end(), {state.folder, state.alarm, joined(state.limits),
                                               joined(state.environment), joined(state.signals)});
    message.numbers.insert(message.numbers.end(), {state.mask, state.threads});
}

ProcessState readProcessState(const RelayMessage& message, std::size_t firstText,
                              std::size_t firstNumber) {
    ProcessState state;
    state.folder = message.text(firstText).value_or("");
    state.alarm = message.text(firstText + 1).value_or("");
    state.limits = split(message.text(firstText + 2));
    state.environment = split(message.text(firstText + 3));
    state.signals = split(message.text(firstText + 4));
    state.mask = static_cast<unsigned>(message.number(firstNumber));
    state.threads = static_cast<int>(message.number(firstNumber + 1));
    return state;
}

} // namespace zarn::host
