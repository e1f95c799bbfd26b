#pragma once
// The host platform without a person: message boxes are recorded and acknowledged at once,
// pending events wait in a queue that doEvents runs once, pictures come from giflib.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <tavoline/runtime.h>

namespace tavoline::platform {

class RecordingHost : public Host {
public:
    void messageBox(const std::string& text) override;
    void doEvents() override;
    double twipsPerPixelX() const override { return tppX; }
    double twipsPerPixelY() const override { return tppY; }
    bool fileExists(const std::string& path) override;
    Picture loadPicture(const std::string& path) override;
    const std::vector<std::string>& messages() const override { return messages_; }

    void post(std::function<void()> event) { pending_.push_back(std::move(event)); }
    std::size_t pendingEvents() const { return pending_.size(); }
    std::function<void(const std::string&)> onMessage;  // a real host shows the box here
    double tppX = 15, tppY = 15;

private:
    std::vector<std::string> messages_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace tavoline::platform
