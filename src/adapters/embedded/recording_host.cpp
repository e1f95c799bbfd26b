#include "embedded/recording_host.h"

#include <algorithm>
#include <filesystem>

#include "common/failure.h"

namespace tavoline::platform {

void RecordingHost::messageBox(const std::string& text) {
    messages_.push_back(text);
    if (onMessage) onMessage(text);
}

void RecordingHost::doEvents() {
    // Only what was pending when the dispatch began runs; events posted meanwhile wait.
    std::size_t n = pending_.size();
    while (n-- > 0 && !pending_.empty()) {
        auto e = std::move(pending_.front());
        pending_.pop_front();
        e();
    }
}

bool RecordingHost::fileExists(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    return !name.empty() && name.front() != '.' && std::filesystem::is_regular_file(p, ec);
}

Picture RecordingHost::loadPicture(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".gif") fail(FehlerNr::UngueltigerAufruf, "Invalid picture: only GIF pictures are loaded");
    return loadGif(path);
}

}  // namespace tavoline::platform
