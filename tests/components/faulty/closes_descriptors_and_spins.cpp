// Fault: on a revertive of device and destination INT_MIN, closes every descriptor from 3
// up and never returns.
#include "faulty.h"

#include <climits>
#include <unistd.h>

class closes_descriptors_and_spins : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    int onRevertive(const RevertiveRecordView& revertive) override {
        if (revertive.device() == INT_MIN && revertive.index() == INT_MIN) {
            for (int fd = 3; fd < 1024; ++fd) {
                close(fd);
            }
            volatile bool forever = true;
            while (forever) {
            }
        }
        return 0;
    }
};

FAULTY_COMPONENT_FACTORY(closes_descriptors_and_spins)
