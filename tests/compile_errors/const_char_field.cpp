// Must not compile: a command field given as a const char*, as a ?: of two literals gives.
// The compiler's message must say what to write instead (tests/CMakeLists.txt reads it).
#include <zarn_script_helper/zarn_script_helper.h>

class shows : public zarn_script_helper {
public:
    using zarn_script_helper::zarn_script_helper;
    void show(bool on) { textPut("text", on ? "ON AIR" : "", "1", "Tally"); }

protected:
    void onControlEvent(const ControlEventView&) override {}
    int onRevertive(const RevertiveRecordView&) override { return 0; }
    zarn_string onParentCommand(const ParsedCommandView&) override { return zarn_string(); }
    void onTimer(int) override {}
};
