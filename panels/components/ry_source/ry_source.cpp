// ry_source: its life, its button and its tally.
#include "ry_source.h"

ry_source::ry_source(zarn_client_callback* host, const char* instancePath)
    : zarn_script_helper(host, instancePath) {
    panelShow(panel, "ry_source.zarn_ui", "");
}

void ry_source::onControlEvent(const ControlEventView& event) {
    if (!(event.panel() == 1) || event.control() != "Button" || event.eventValue() != "released") {
        return;
    }
    const int router = router_id.toInt();
    const int destination = destination_id.toInt();
    const int source = source_id.toInt();
    if (router == 0 || destination == 0 || source == 0) {
        return; // not configured: nothing to take
    }
    // The take first: a host may answer with the destination's revertive at once.
    routerTake(router, destination, source);
    hostNotify(zarn_string("taken=%1,%2").arg(destination).arg(source));
}

int ry_source::onRevertive(const RevertiveRecordView& revertive) {
    if (revertive.device() == registeredRouter && registeredRouter != 0 &&
        revertive.index() == destination_id.toInt()) {
        carried = revertive.text();
        retally();
    }
    return 0;
}

void ry_source::onTimer(int timerId) {
    timerStop(timerId);
}

void ry_source::follow() {
    if (registeredRouter != 0) {
        routerUnregister(registeredRouter);
        registeredRouter = 0;
    }
    carried = "";
    retally();
    const int router = router_id.toInt();
    const int destination = destination_id.toInt();
    if (router == 0 || destination == 0) {
        return;
    }
    // Registered before the poll, whose revertive may come inside it.
    registeredRouter = router;
    routerRegister(router, destination, destination, false);
    routerPoll(router, destination, destination);
}

zarn_string ry_source::sourceText() const {
    return source_name.isEmpty() ? zarn_string(source_id.toInt(), 0, 0, 10) : source_name;
}

bool ry_source::carriesSource() {
    const int source = source_id.toInt();
    if (carried.isEmpty() || source == 0) {
        return false;
    }
    if (carried == sourceText()) {
        return true;
    }
    // Another text: another source, or this one renamed on the router since the parent
    // gave its name. zarn's hosts answer "RN router 0 source" with what a revertive of the
    // source says now; a host that does not answers null, and the text stays another's.
    zarn_string current;
    routerName(registeredRouter, 0, source, current);
    return !current.isEmpty() && carried == current;
}

void ry_source::retally() {
    onAir = carriesSource();
    showTally();
}

void ry_source::showTally() {
    textPut("text", onAir ? zarn_string("ON AIR") : zarn_string(), panel, "Tally");
    textPut("statesheet", onAir ? onair : offair, panel, "Button");
}

void ry_source::showName() {
    textPut("text", name, panel, "Button");
}
