#include "serve/studio_thread.h"

#include "serve/record_export.h"

#include "serve/protocol.h"
#include "text/json.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace zarn::host {

namespace net = boost::asio;

StudioThread::StudioThread(net::io_context& web, net::io_context& studio, StudioBridge& bridge,
                           Studio& watched)
    : web_(web), studioIo_(studio), bridge_(bridge), studio_(watched), settleTimer_(studio),
      frameTimer_(studio), retryTimer_(studio) {}

StudioThread::~StudioThread() {
    if (thread_.joinable()) {
        finish(nullptr);
    }
}

void StudioThread::run() {
    studio_.observe(this);
    studioIo_.restart(); // the scenario may have run it dry
    work_.emplace(net::make_work_guard(studioIo_));
    settleEverySecond();
    thread_ = std::thread([this] {
        studio_.moveToThisThread();
        studioIo_.run();
    });
}

void StudioThread::settleEverySecond() {
    // A storm of warnings that stops is still counted, within a second.
    settleTimer_.expires_after(std::chrono::seconds(1));
    settleTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled) {
            studio_.transcript().settleRepeats();
            schedulePublish(); // the count it wrote, if any, is a line for the pages
            settleEverySecond();
        }
    });
}

void StudioThread::finish(std::function<void()> task) {
    net::post(studioIo_, [this, task = std::move(task)] {
        if (task) {
            task();
        }
        settleTimer_.cancel();
        frameTimer_.cancel();
        retryTimer_.cancel();
        studio_.transcript().flushRepeats();
        publish();
        studio_.forget(this);
        studioIo_.stop(); // the links and routers still wait for the network: not for them
    });
    thread_.join();
    work_.reset();
}

void StudioThread::state(std::function<void(std::shared_ptr<const std::string>)> answer) {
    post([this, answer] {
        // What changed before goes out first, to the pages there are: this one joins them
        // after, and its state holds those changes already.
        publish();
        if (held_) {
            statesHeld_.push_back(answer); // it would hold changes that are not kept
            return;
        }
        giveState(answer);
    });
}

void StudioThread::giveState(
    const std::function<void(std::shared_ptr<const std::string>)>& answer) {
    if (state_ == nullptr || stateAt_ != bridge_.changeCount()) {
        state_ = std::make_shared<const std::string>(jsonLine(bridge_.state()));
        stateAt_ = bridge_.changeCount();
    }
    net::post(web_, [answer, state = state_] { answer(state); });
}

void StudioThread::warn(std::string text) {
    post([this, text = std::move(text)] { studio_.transcript().warning("", text); });
}

void StudioThread::message(const std::string& position, std::string text,
                           std::function<void(std::string)> answer) {
    const ParsedClientMessage parsed = parseClientMessage(text);
    if (!parsed.action) {
        answer(jsonLine(errorMessage(parsed.error, text, parsed.id)));
        return;
    }
    const ClientAction action = *parsed.action;
    post([this, action, position, text, answer] {
        const Error error = bridge_.apply(action, position);
        const std::string reply = error ? jsonLine(errorMessage(error.what(), text, action.id))
                                  : action.kind == ClientAction::Kind::Ping
                                      ? jsonLine(pongMessage(action.id))
                                      : std::string();
        if (!reply.empty()) {
            answerAfterChanges(answer, reply);
        } else {
            answerOnWeb(answer, ""); // nothing to say; the page counts it done
        }
    });
}

void StudioThread::scenario(std::function<void(std::string)> answer) {
    post([this, answer] { answerOnWeb(answer, bridge_.scenario()); });
}

void StudioThread::record(RecordQuery query, bool csv,
                          std::function<void(std::optional<std::string>, std::string)> answer) {
    post([this, query = std::move(query), csv, answer = std::move(answer)] {
        std::optional<std::string> text;
        std::string why = "this serve keeps no state file (--state none): nothing is recorded";
        std::vector<RecordEntry> entries;
        if (keeper_ != nullptr) {
            // What waits to be written is written first: a search finds what was just done.
            Error error = keeper_->flush();
            if (!error) {
                error = keeper_->search(query, entries);
            }
            if (error) {
                why = error.what();
            } else {
                text = csv ? recordCsv(entries) : recordJson(entries);
            }
        }
        net::post(web_, [answer, text = std::move(text), why = std::move(why)]() mutable {
            answer(std::move(text), std::move(why));
        });
    });
}

void StudioThread::post(std::function<void()> task) {
    net::post(studioIo_, [this, task = std::move(task)] {
        task();
        schedulePublish();
    });
}

void StudioThread::answerOnWeb(const std::function<void(std::string)>& answer, std::string text) {
    net::post(web_, [answer, text = std::move(text)]() mutable { answer(std::move(text)); });
}

void StudioThread::answerAfterChanges(std::function<void(std::string)> answer, std::string text) {
    answers_.emplace_back(std::move(answer), std::move(text));
    if (answers_.size() >= maxWaitingAnswers) {
        publish(); // the frame goes early rather than the answers pile up
    } else {
        schedulePublish();
    }
}

void StudioThread::schedulePublish() {
    if (publishing_) {
        return;
    }
    publishing_ = true;
    // A frame after the last publish, so at once after a quiet frame. When it is due its
    // handler still waits behind the work queued by then: a backlog goes out as one message.
    frameTimer_.expires_at(lastPublish_ + frame);
    frameTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled) {
            publishing_ = false;
            publish();
        }
    });
}

void StudioThread::publish() {
    // On the disk before any page is told: what a page saw survives the process. While
    // changes are held, only the retry tries the file again.
    if (held_ || !kept()) {
        return;
    }
    const nlohmann::ordered_json changes = bridge_.takeChanges();
    if (changes.empty() && answers_.empty()) {
        return;
    }
    lastPublish_ = std::chrono::steady_clock::now();
    net::post(web_, [this, text = changes.empty() ? std::string() : jsonLine(changes),
                     answers = std::move(answers_)]() mutable {
        if (server_ != nullptr && !text.empty()) {
            server_->broadcast(text);
        }
        for (auto& [answer, reply] : answers) {
            answer(std::move(reply));
        }
    });
    answers_.clear(); // moved from
}

bool StudioThread::kept() {
    if (keeper_ == nullptr) {
        return true;
    }
    const Error unkept = keeper_->flush();
    if (!unkept) {
        return true;
    }
    held_ = true;
    studio_.transcript().warning("", unkept.what() +
                                         "; changes are held from the pages until it can be");
    retryLater();
    return false;
}

void StudioThread::retryLater() {
    retryTimer_.expires_after(retryEvery);
    retryTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (cancelled) {
            return;
        }
        if (keeper_->flush()) {
            retryLater(); // said once already
            return;
        }
        held_ = false;
        studio_.transcript().warning("", "the state file " + stateFile_ +
                                             " can be written again: the changes held go to "
                                             "the pages");
        publish();
        for (const auto& answer : std::exchange(statesHeld_, {})) {
            giveState(answer);
        }
    });
}

} // namespace zarn::host
