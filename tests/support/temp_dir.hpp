#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes a file (and its parents) with the given bytes.
    std::filesystem::path write(const std::string& name, const std::string& contents) const;
    // Writes an executable shell script.
    std::filesystem::path write_script(const std::string& name, const std::string& body) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace testing_support
