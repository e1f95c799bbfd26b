#include "embedded/project_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace tavoline::platform {

ProjectFolder::ProjectFolder(std::string root, std::int16_t changePermission)
    : root_(fs::absolute(fs::path(root)).lexically_normal().string()), permission_(changePermission) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

namespace {
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
}  // namespace

std::string ProjectFolder::fullPath(const std::string& name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    std::vector<std::string> parts;
    bool refused = n.empty() || n.front() == '/' || (n.size() > 1 && n[1] == ':');
    std::size_t start = 0;
    while (start <= n.size()) {
        const std::size_t slash = n.find('/', start);
        const std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") refused = true;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (refused || parts.empty()) {
        // Outside the project: a path below the folder that no file can have.
        std::string flat;
        for (const auto& p : parts) flat += (flat.empty() ? "" : "_") + p;
        return root_ + "/<outside the project>/" + flat;
    }
    fs::path cur(root_);
    for (const auto& part : parts) {
        fs::path exact = cur / part;
        std::error_code ec;
        if (!fs::exists(exact, ec) && fs::is_directory(cur, ec)) {
            const std::string want = upper(part);
            for (const auto& e : fs::directory_iterator(cur, ec)) {
                if (upper(e.path().filename().string()) == want) {
                    exact = e.path();
                    break;
                }
            }
        }
        cur = exact;
    }
    return cur.string();
}

void ProjectFolder::request(std::int32_t number) {
    requests_.push_back(number);
    if (onRequest) onRequest(number);
}

}  // namespace tavoline::platform
