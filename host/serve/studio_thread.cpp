#include "serve/studio_thread.h"

#include "serve/protocol.h"
#include "text/json.h"

#include <boost/asio/post.hpp>

namespace zarn::host {

namespace net = boost::asio;

StudioThread::StudioThread(net::io_context& web, net::io_context& studio, StudioBridge& bridge,
                           Studio& watched)
    : web_(web), studioIo_(studio), bridge_(bridge), studio_(watched), settleTimer_(studio) {}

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
        if (state_ == nullptr || stateAt_ != bridge_.changeCount()) {
            state_ = std::make_shared<const std::string>(jsonLine(bridge_.state()));
            stateAt_ = bridge_.changeCount();
        }
        net::post(web_, [answer, state = state_] { answer(state); });
    });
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
            publish(); // what came before goes out before this page's own answer
            answerOnWeb(answer, reply);
        }
    });
}

void StudioThread::scenario(std::function<void(std::string)> answer) {
    post([this, answer] { answerOnWeb(answer, bridge_.scenario()); });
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

void StudioThread::schedulePublish() {
    if (publishing_) {
        return;
    }
    publishing_ = true;
    // Behind what waits already, so that a whole batch goes out as one message.
    net::post(studioIo_, [this] {
        publishing_ = false;
        publish();
    });
}

void StudioThread::publish() {
    const nlohmann::ordered_json changes = bridge_.takeChanges();
    if (changes.empty()) {
        return;
    }
    net::post(web_, [this, text = jsonLine(changes)] {
        if (server_ != nullptr) {
            server_->broadcast(text);
        }
    });
}

} // namespace zarn::host
