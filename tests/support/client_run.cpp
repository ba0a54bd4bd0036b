#include "support/client_run.hpp"

#include <cstdlib>
#include <regex>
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
    static const std::regex timestamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z )", std::regex::multiline);
    return std::regex_replace(text, timestamp, "<TS> ");
}

}  // namespace testing_support
