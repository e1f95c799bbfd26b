#pragma once
// The hosting platform on Qt: message boxes as modal Qt message boxes (OK only), the one-shot event
// dispatch through the Qt event loop. Everything else, and the record of every message shown, is
// the session's recording host, so scenarios and the state dump see the same messages.
#include <QWidget>

#include <functional>

#include "embedded/recording_host.h"
#include "platform/runtime.h"

namespace tavoline::panel {

class QtHost : public platform::Host {
public:
    explicit QtHost(platform::RecordingHost& inner) : inner_(inner) {}

    void messageBox(const std::string& text) override;
    void doEvents() override;
    double twipsPerPixelX() const override { return inner_.twipsPerPixelX(); }
    double twipsPerPixelY() const override { return inner_.twipsPerPixelY(); }
    bool fileExists(const std::string& path) override { return inner_.fileExists(path); }
    platform::Picture loadPicture(const std::string& path) override { return inner_.loadPicture(path); }
    const std::vector<std::string>& messages() const override { return inner_.messages(); }

    // Shows each message as a modal box over `parent`; without it messages are recorded and
    // acknowledged at once (offscreen, scenarios).
    void showBoxes(QWidget* parent) { parent_ = parent; }
    // Around a shown box (the panel pauses its timer meanwhile).
    std::function<void(bool open)> onModal;


private:
    platform::RecordingHost& inner_;
    QWidget* parent_ = nullptr;
};

}  // namespace tavoline::panel
