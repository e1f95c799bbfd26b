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

namespace {
// The name's parts with "\" read as "/"; refused when the name is absolute or climbs.
struct Parts {
    std::vector<std::string> parts;
    bool refused = false;
};
Parts split(const std::string& name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    Parts out;
    out.refused = n.empty() || n.front() == '/' || (n.size() > 1 && n[1] == ':');
    std::size_t start = 0;
    while (start <= n.size()) {
        const std::size_t slash = n.find('/', start);
        const std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") out.refused = true;
        if (!part.empty() && part != ".") out.parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}
}  // namespace

ProjectFolder::Resolved ProjectFolder::resolve(const std::string& name) const {
    const Parts s = split(name);
    if (s.refused || s.parts.empty()) return {{}, "it is not a name below the folder"};
    fs::path cur(root_);
    for (const auto& part : s.parts) {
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
    // Symbolic links are followed as far as the path exists: the real path must stay in the folder.
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(fs::path(root_), ec);
    if (ec) return {cur.string(), {}};
    const fs::path real = fs::weakly_canonical(cur, ec);
    if (ec) return {{}, "its real path cannot be found (" + ec.message() + ")"};
    auto p = real.begin();
    for (auto r = realRoot.begin(); r != realRoot.end(); ++r, ++p) {
        if (r->empty()) break;  // a trailing separator
        if (p == real.end() || *p != *r) return {{}, "it resolves to '" + real.string() + "'"};
    }
    return {cur.string(), {}};
}

std::string ProjectFolder::outsideMessage(const std::string& name, const std::string& reason) const {
    return "'" + name + "' leads outside the project folder '" + root_ + "': " + reason +
           "; it is treated as a missing file";
}

std::string ProjectFolder::outside(const std::string& name) {
    const Resolved r = resolve(name);
    return r.path.empty() ? outsideMessage(name, r.reason) : std::string();
}

std::string ProjectFolder::fullPath(const std::string& name) {
    const Resolved r = resolve(name);
    if (!r.path.empty()) return r.path;
    const Parts s = split(name);
    if (onOutside && !s.parts.empty() && told_.insert(name).second) onOutside(outsideMessage(name, r.reason));
    // Outside the project: a path below the folder that no file can have.
    std::string flat;
    for (const auto& p : s.parts) flat += (flat.empty() ? "" : "_") + p;
    return root_ + "/<outside the project>/" + flat;
}

void ProjectFolder::request(std::int32_t number) {
    requests_.push_back(number);
    if (onRequest) onRequest(number);
}

}  // namespace tavoline::platform
