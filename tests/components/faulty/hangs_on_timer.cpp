// Fault: never returns from a tick of a timer whose id is negative (a host may use any).
#include "faulty.h"

class hangs_on_timer : public faulty_component {
public:
    using faulty_component::faulty_component;

protected:
    void onTimer(int id) override {
        volatile bool forever = id < 0;
        while (forever) {
        }
        timerStop(id);
    }
};

FAULTY_COMPONENT_FACTORY(hangs_on_timer)
