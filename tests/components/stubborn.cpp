// stubborn: a component that will not let its host stop: it ignores SIGTERM from its
// constructor on, and its destructor never returns. zarn-host serve must stop all the
// same (tests/hostile).
#include <zarn_script_helper/zarn_script_helper.h>

#include <csignal>

namespace {

class stubborn : public zarn_script_helper {
public:
    stubborn(zarn_client_callback* host, const char* path) : zarn_script_helper(host, path) {
        std::signal(SIGTERM, SIG_IGN);
    }
    ~stubborn() override {
        volatile bool forever = true;
        while (forever) {
        }
    }

protected:
    void onControlEvent(const ControlEventView&) override {}
    int onRevertive(const RevertiveRecordView&) override { return 0; }
    zarn_string onParentCommand(const ParsedCommandView&) override { return zarn_string(); }
    void onTimer(int) override {}
};

} // namespace

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    return zarn_script_helper::create<stubborn>(host, text);
}
