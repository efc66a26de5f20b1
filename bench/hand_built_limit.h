// The hand-built limit of the tally path: the same "TP 'text=<name>' '1' 'Aud'" a matching
// revertive sends, joined with memcpy into a stack buffer from the record's text and the
// literals, and sent to the host with one virtual call. No component can do less for a
// revertive; the benchmarks set the component's tally beside it, with the same host, in
// the same binary.
#pragma once

#include <zarn_script_helper/records.h>
#include <zarn_script_helper/zarn_client_callback.h>

#include <cstring>

// Never inlined: the component's tally is a call away too.
[[gnu::noinline]] inline void handBuiltTally(zarn_client_callback* host,
                                             const RevertiveRecord* record) {
    if (record->device == 2 && record->index == 33) {
        char text[256];
        const std::size_t length = std::strlen(record->text);
        std::memcpy(text, "TP 'text=", 9);
        std::memcpy(text + 9, record->text, length);
        std::memcpy(text + 9 + length, "' '1' 'Aud'", 12);
        host->callback(text, zarn_kind_host_command);
    }
}
