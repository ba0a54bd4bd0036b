#pragma once

#include <string>
#include <vector>

#include "daemon/error.hpp"

namespace quillond {

class AptManager {
public:
    // Creates the cache directory (and its parents) when it is missing.
    static Result<AptManager> create(std::string cache_dir);

    const std::string& cache_dir() const { return cache_dir_; }
    bool cache_updated() const { return cache_updated_; }

    Result<void> install_packages(const std::vector<std::string>& packages) const;
    Result<void> remove_packages(const std::vector<std::string>& packages) const;
    Result<void> upgrade_system() const;

private:
    // Lets tests reach the cache flag, which nothing in the daemon sets.
    friend struct AptManagerTestPeer;

    explicit AptManager(std::string cache_dir) : cache_dir_(std::move(cache_dir)) {}
    std::string cache_dir_;
    bool cache_updated_ = false;
};

}  // namespace quillond
