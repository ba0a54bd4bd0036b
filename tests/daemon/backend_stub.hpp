#pragma once
// Stand-ins for the daemon's child programs: shell stubs on PATH that record
// every call, plus helpers to read the daemon's log lines back.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace backend_stub {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A program `name` alone in bin/ of a fresh directory. Each call writes its
// arguments, each followed by a NUL byte, to calls/<n> (n counting from 0,
// available to `behaviour` as $n, the calls directory as $d), then runs
// `behaviour`. Lines in `before_record` run first and may leave without a
// record.
class StubProgram {
public:
    StubProgram(const std::string& name, const std::string& behaviour, const std::string& before_record = "") {
        std::filesystem::create_directories(dir_ / "calls");
        dir_.write_script("bin/" + name, before_record + "d='" + (dir_ / "calls").string() +
                                             "'\n"
                                             "n=0\n"
                                             "while [ -e \"$d/$n\" ]; do n=$((n+1)); done\n"
                                             "for a do printf '%s\\0' \"$a\"; done > \"$d/$n\"\n" +
                                             behaviour);
    }

    std::filesystem::path bin() const { return dir_ / "bin"; }
    const testing_support::TempDir& dir() const { return dir_; }

    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> result;
        for (int n = 0;; ++n) {
            auto file = dir_ / "calls" / std::to_string(n);
            if (!std::filesystem::exists(file)) break;
            std::string data = testing_support::read_file(file);
            std::vector<std::string> args;
            size_t start = 0;
            for (size_t nul; (nul = data.find('\0', start)) != std::string::npos; start = nul + 1)
                args.push_back(data.substr(start, nul - start));
            result.push_back(std::move(args));
        }
        return result;
    }

private:
    testing_support::TempDir dir_;
};

// "target: message" for each daemon log line; a line of another layout comes
// back whole behind "unexpected line: " so that a comparison shows it.
inline std::vector<std::string> log_events(const std::string& captured) {
    // "2025-01-31T08:15:02.123456Z", 'd' standing for a digit.
    constexpr std::string_view stamp = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    auto is_timestamp = [&](std::string_view text) {
        for (size_t i = 0; i < stamp.size(); ++i) {
            bool ok = stamp[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == stamp[i];
            if (!ok) return false;
        }
        return true;
    };
    constexpr std::string_view level = "  INFO ";
    std::vector<std::string> events;
    size_t start = 0;
    while (start < captured.size()) {
        size_t nl = captured.find('\n', start);
        std::string text = captured.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string_view rest = std::string_view(text).substr(std::min(stamp.size(), text.size()));
        size_t colon = rest.find(": ");
        bool ok = nl != std::string::npos && text.size() > stamp.size() && is_timestamp(text) &&
                  rest.starts_with(level) && colon != std::string_view::npos &&
                  rest.substr(level.size(), colon - level.size()).find(' ') == std::string_view::npos;
        events.push_back(ok ? std::string(rest.substr(level.size())) : "unexpected line: " + text);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return events;
}

}  // namespace backend_stub
