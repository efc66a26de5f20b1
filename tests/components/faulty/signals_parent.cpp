// Fault: on a revertive of device INT_MAX and destination INT_MIN, sends SIGTERM to the
// process that started its host.
#include "faulty.h"

#include <climits>
#include <csignal>
#include <unistd.h>

class signals_parent : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    int onRevertive(const RevertiveRecordView& revertive) override {
        if (revertive.device() == INT_MAX && revertive.index() == INT_MIN) {
            kill(getppid(), SIGTERM);
        }
        return 0;
    }
};

FAULTY_COMPONENT_FACTORY(signals_parent)
