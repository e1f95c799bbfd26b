#pragma once
// The project service on a project folder: names with "\" are project-relative and resolve below
// the folder only; numbered requests are recorded and handed to the host.
#include <functional>
#include <string>
#include <vector>

#include <tavoline/runtime.h>

namespace tavoline::platform {

class ProjectFolder : public ProjectService {
public:
    explicit ProjectFolder(std::string root, std::int16_t changePermission = 1);
    const std::string& root() const { return root_; }
    void setChangePermission(std::int16_t p) { permission_ = p; }

    // "\" becomes "/"; a name whose file exists in another letter case is found; an absolute name
    // or one that climbs out of the folder resolves to a path that does not exist.
    std::string fullPath(const std::string& name) override;
    void request(std::int32_t number) override;
    std::int16_t changePermission() override { return permission_; }
    const std::vector<std::int32_t>& requests() const override { return requests_; }

    std::function<void(std::int32_t)> onRequest;  // the host's handler, if any

private:
    std::string root_;
    std::int16_t permission_;
    std::vector<std::int32_t> requests_;
};

}  // namespace tavoline::platform
