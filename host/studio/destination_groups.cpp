/*
 * Keeps, for each named group, its member ids and the index the parent last sent it. notified only
 * reads that selection to decide whether a member's "select=N" becomes a broadcast of "index=N" or
 * an echo. The selection changes only when broadcasting is given an "index=" text, and selected
 * compares it with a member's "destination_id" property.
 */
#include "studio/destination_groups.h"

#include <algorithm>

namespace zarn::host {

namespace {

const std::string selectPrefix = "select=";
const std::string indexPrefix = "index=";

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare yields 0 only when text begins with the whole prefix; a shorter text compares
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void DestinationGroups::join(const std::string& group, int instance) {
    // operator[] creates the group on its first join; joining twice lists the instance twice.
    groups_[group].members.push_back(instance);
}

void DestinationGroups::leave(const std::string& group, int instance) {
    const auto found = groups_.find(group);
    if (found != groups_.end()) {
        std::vector<int>& members = found->second.members;
        // Erase-remove drops every occurrence; the group stays even when emptied, so exists still
        // reports it.
        members.erase(std::remove(members.begin(), members.end(), instance), members.end());
    }
}

const std::vector<int>& DestinationGroups::members(const std::string& group) const {
    // A static empty vector lets the returned reference outlive the call for an unknown group.
    static const std::vector<int> none;
    const auto found = groups_.find(group);
    return found != groups_.end() ? found->second.members : none;
}

DestinationGroups::Answer DestinationGroups::notified(const std::string& group,
                                                      const std::string& message) const {
    Answer answer;
    if (group.empty() || !startsWith(message, selectPrefix)) {
        return answer;
    }
    const std::string index = message.substr(selectPrefix.size());
    // Example: with selection "3", "select=3" is an Echo of "3" and "select=4" a Broadcast of
    // "index=4"; with no selection yet, any select broadcasts.
    if (selection(group) == index) {
        answer.kind = Answer::Kind::Echo;
        answer.text = index;
        return answer;
    }
    answer.kind = Answer::Kind::Broadcast;
    answer.text = indexPrefix + index;
    return answer;
}

void DestinationGroups::broadcasting(const std::string& group, const std::string& text) {
    if (startsWith(text, indexPrefix)) {
        // Texts without the prefix leave the selection as it was, though operator[] still creates
        // the group.
        groups_[group].selection = text.substr(indexPrefix.size());
    }
}

std::optional<std::string> DestinationGroups::selection(const std::string& group) const {
    const auto found = groups_.find(group);
    return found != groups_.end() ? found->second.selection : std::nullopt;
}

bool DestinationGroups::selected(const std::string& group,
                                 const std::map<std::string, std::string>& properties) const {
    if (group.empty()) {
        return false;
    }
    const std::optional<std::string> index = selection(group);
    const auto destination = properties.find("destination_id");
    // Plain string comparison: "03" does not select the member whose destination_id is "3".
    return index && destination != properties.end() && destination->second == *index;
}

} // namespace zarn::host
