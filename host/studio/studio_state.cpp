/*
 * Queues what an action produces for instances by appending `Delivery` records to `deliveries`;
 * nothing is sent here. Unused fields are zero or empty: a notification carries `answered` as 1 or
 * 0 in `source`. `postToGroup` first records the broadcast and tells observers the group's
 * selection may have changed, then queues the text to each member.
 */
#include "studio/studio_state.h"

namespace zarn::host {

void postRevertive(StudioState& studio, int instance, int device, int index,
                   const std::string& text) {
    studio.deliveries.push_back({instance, Delivery::Kind::Revertive, device, index, text});
}

void postTake(StudioState& studio, int instance, int device, int destination, int source) {
    studio.deliveries.push_back(
        {instance, Delivery::Kind::Take, device, destination, std::string(), source});
}

void postNotification(StudioState& studio, int instance, const std::string& message,
                      bool answered) {
    studio.deliveries.push_back(
        {instance, Delivery::Kind::Notification, 0, 0, message, answered ? 1 : 0});
}

void postToGroup(StudioState& studio, const std::string& group, const std::string& text) {
    studio.groups.broadcasting(group, text);
    studio.notify([&](StudioObserver& observer) { observer.selectionChanged(group); });
    for (int id : studio.groups.members(group)) {
        studio.deliveries.push_back({id, Delivery::Kind::ParentCommand, 0, 0, text});
    }
}

} // namespace zarn::host
