#pragma once
// The project service on a project folder: names with "\" are project-relative and resolve below
// the folder only; numbered requests are recorded and handed to the host.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace tavoline::platform {

class ProjectFolder : public ProjectService {
public:
    explicit ProjectFolder(std::string root, std::int16_t changePermission = 1);
    const std::string& root() const { return root_; }
    void setChangePermission(std::int16_t p) { permission_ = p; }

    // "\" becomes "/"; a name whose file exists in another letter case is found; an absolute name,
    // one that climbs out of the folder, or one whose real path (symbolic links followed) lies
    // outside it resolves to a path below the folder that does not exist.
    std::string fullPath(const std::string& name) override;
    // Why the name does not resolve inside the folder ("'NAME' leads outside the project folder
    // ..."), or empty when it does.
    std::string outside(const std::string& name);

    // Told once per name that resolves outside the folder, with the message of outside().
    std::function<void(const std::string& message)> onOutside;
    void request(std::int32_t number) override;
    std::int16_t changePermission() override { return permission_; }
    const std::vector<std::int32_t>& requests() const override { return requests_; }

    std::function<void(std::int32_t)> onRequest;  // the host's handler, if any

private:
    struct Resolved {
        std::string path;    // below the folder; empty when the name leaves it
        std::string reason;  // why it leaves
    };
    Resolved resolve(const std::string& name) const;
    std::string outsideMessage(const std::string& name, const std::string& reason) const;
    std::string root_;
    std::set<std::string> told_;
    std::int16_t permission_;
    std::vector<std::int32_t> requests_;
};

}  // namespace tavoline::platform
