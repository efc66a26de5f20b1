// Fault: on a tick of the timer INT_MIN, writes log lines into descriptors 3 to 7, as a
// component that keeps a descriptor it closed long ago would: garbage, and a number too big
// for any int.
#include "faulty.h"

#include <climits>
#include <unistd.h>

class writes_to_descriptors : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    void onTimer(int id) override {
        if (id == INT_MIN) {
            for (int fd = 3; fd <= 7; ++fd) {
                (void)!write(fd, "x y\n", 4);
                (void)!write(fd, "99999999999 z\n", 14);
            }
        }
        timerStop(id);
    }
};

FAULTY_COMPONENT_FACTORY(writes_to_descriptors)
