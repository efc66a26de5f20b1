// The studio's own thread in zarn-host serve: an io_context of its own, which runs the
// pages' actions (handed over from the network's thread), the router links and the router
// side, one after the other, so that nothing calls a component from two threads. What
// changed goes out to the pages at most once a frame (16 ms), coalesced (change_batch.h):
// a change after a quiet frame goes at once, and a burst, a salvo or 10,000 routes from a
// page, becomes a few messages of what it left changed rather than one for every route.
// A page's own answer (an error, a pong) goes out with the frame, after the changes made
// before it; when maxWaitingAnswers wait, the frame goes early. So does a page's state:
// what waits goes out first, to the pages there were, and the state holds it.
//
// With a state file, what changed is written before the pages hear of it (the keeper's
// flush). When it cannot be written (the disk full, the file unwritable), the pages hear
// nothing more: the changes wait coalesced in the bridge, the answers and the states asked
// for wait with them, and the file is tried again every retryEvery; once it is written,
// everything held goes out. The transcript says so once when it begins and once when it ends.
#pragma once

#include "serve/studio_bridge.h"
#include "serve/web_server.h"
#include "state/state_keeper.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zarn::host {

class StudioThread : public StudioAccess, private StudioObserver {
public:
    // `web` is the network's io_context, `studio` the studio thread's, which the scenario
    // may have run already (its links were made on it).
    StudioThread(boost::asio::io_context& web, boost::asio::io_context& studio,
                 StudioBridge& bridge, Studio& watched);
    ~StudioThread() override;

    static constexpr std::chrono::milliseconds frame{16};
    static constexpr std::size_t maxWaitingAnswers = 1024;
    static constexpr std::chrono::seconds retryEvery{1};

    void server(WebServer* server) { server_ = server; }
    // Keeps what changed before each publish (null: nothing is kept), in the state file at
    // `file` (for the transcript); not owned.
    void keeper(StateKeeper* keeper, std::string file) {
        keeper_ = keeper;
        stateFile_ = std::move(file);
    }
    void run();
    // Runs `task` on the studio's thread, then ends the thread.
    void finish(std::function<void()> task);

    void state(std::function<void(std::shared_ptr<const std::string>)> answer) override;
    void message(const std::string& position, std::string text,
                 std::function<void(std::string)> answer) override;
    void scenario(std::function<void(std::string)> answer) override;
    void record(RecordQuery query, bool csv,
                std::function<void(std::optional<std::string>, std::string)> answer) override;
    void warn(std::string text) override;

private:
    // Every change of the studio, from a page or not (a link, the router side), has its
    // publish.
    void routerChanged(int) override { schedulePublish(); }
    void routed(int, int, int) override { schedulePublish(); }
    void sourceNamed(int, int, const std::string&) override { schedulePublish(); }
    void destinationNamed(int, int, const std::string&) override { schedulePublish(); }
    void lockChanged(int, int) override { schedulePublish(); }
    void registrationsChanged(int) override { schedulePublish(); }
    void salvoDefined(const std::string&) override { schedulePublish(); }
    void salvoFired(const SalvoFiring&) override { schedulePublish(); }
    void instanceChanged(int) override { schedulePublish(); }
    void instanceGone(int) override { schedulePublish(); }
    void selectionChanged(const std::string&) override { schedulePublish(); }
    void propertySet(int, const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
        schedulePublish();
    }

    void post(std::function<void()> task);
    void settleEverySecond();
    void answerOnWeb(const std::function<void(std::string)>& answer, std::string text);
    // `text` for a page, after the changes made so far.
    void answerAfterChanges(std::function<void(std::string)> answer, std::string text);
    // Publishes at the end of this frame, unless that is planned already.
    void schedulePublish();
    // Sends what changed, then the answers waiting, to the network's thread now, once it
    // is kept; nothing while changes are held.
    void publish();
    // Whether what changed is in the state file (or nothing is kept); when it cannot be
    // written, the changes are held from now on, and a retry is planned.
    [[nodiscard]] bool kept();
    // Tries the state file again after retryEvery, and again after that until it is
    // written; then publishes what was held and gives the states that waited.
    void retryLater();
    // The state as it is now, to a page that asked for it.
    void giveState(const std::function<void(std::shared_ptr<const std::string>)>& answer);

    boost::asio::io_context& web_;
    boost::asio::io_context& studioIo_;
    StudioBridge& bridge_;
    Studio& studio_;
    WebServer* server_ = nullptr;
    StateKeeper* keeper_ = nullptr;
    std::string stateFile_;
    boost::asio::steady_timer settleTimer_;
    boost::asio::steady_timer frameTimer_;
    boost::asio::steady_timer retryTimer_;
    // The state file could not be written: the pages hear nothing until it is.
    bool held_ = false;
    // The pages that asked for their state while changes were held.
    std::vector<std::function<void(std::shared_ptr<const std::string>)>> statesHeld_;
    std::chrono::steady_clock::time_point lastPublish_; // the epoch: the first goes at once
    std::thread thread_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    bool publishing_ = false; // a publish waits for its frame
    std::vector<std::pair<std::function<void(std::string)>, std::string>> answers_;
    // The state last made, and the bridge's count of changes then: pages that come
    // before the next change share it.
    std::shared_ptr<const std::string> state_;
    std::uint64_t stateAt_ = 0;
};

} // namespace zarn::host
