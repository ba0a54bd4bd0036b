#include "support/client_run.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <sys/wait.h>

#include "common/os_error.hpp"
#include "common/process.hpp"

namespace testing_support {

ClientRun run_quillon(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    common::ProcessOptions options;
    options.environment = environment;
    auto result = common::run_process(QUILLON_BIN, args, options);
    ClientRun run;
    if (!result) {
        run.err = "could not run " QUILLON_BIN ": " + common::os_error_text(result.error());
        return run;
    }
    run.out = std::move(result->stdout_data);
    run.err = std::move(result->stderr_data);
    if (WIFEXITED(result->wait_status)) {
        run.status = WEXITSTATUS(result->wait_status);
    } else if (WIFSIGNALED(result->wait_status)) {
        run.status = 128 + WTERMSIG(result->wait_status);
    }
    return run;
}

std::vector<std::string> client_environment(std::initializer_list<std::string> extra) {
    std::vector<std::string> environment;
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    environment.push_back("NO_COLOR=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::string mask_timestamps(const std::string& text) {
    // '9' stands for any digit.
    constexpr std::string_view shape = "9999-99-99T99:99:99.999999Z ";
    auto stamped = [&](std::string_view line) {
        if (line.size() < shape.size()) return false;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
        }
        return true;
    };
    std::string masked;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        if (stamped(line)) {
            masked += "<TS> ";
            line.remove_prefix(shape.size());
        }
        masked += line;
        start = end;
    }
    return masked;
}

}  // namespace testing_support
