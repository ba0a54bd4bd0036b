#pragma once

#include <expected>
#include <string>

namespace quillon {

class ClientError {
public:
    enum class Category {
        System,
        Apt,
        Ostree,
        Security,
        PermissionDenied,
        Transaction,
        Configuration,
        Network,
        Io,
        PackageNotFound,
        InvalidArgument,
        DaemonFailure,
        NoChanges,
    };

    // Every category but Io and NoChanges carries a message text.
    static ClientError make(Category category, std::string message);
    static ClientError system(std::string message) { return make(Category::System, std::move(message)); }
    static ClientError invalid_argument(std::string message) {
        return make(Category::InvalidArgument, std::move(message));
    }
    // An operating-system input/output error, by its errno value; a context,
    // when given, names what failed ("failed to write standard output").
    static ClientError io(int errnum, std::string context = {});
    static ClientError no_changes();

    Category category() const { return category_; }
    // The message as its creator built it, without the category prefix; for
    // Io, the context.
    const std::string& message() const { return message_; }
    int io_errno() const { return errno_; }

private:
    ClientError(Category category, std::string message, int errnum)
        : category_(category), message_(std::move(message)), errno_(errnum) {}

    Category category_;
    std::string message_;
    int errno_ = 0;
};

// The category's prefix and the payload, e.g. "Invalid argument: Unknown command: foo".
std::string client_error_display(const ClientError& error);

using CommandResult = std::expected<void, ClientError>;

}  // namespace quillon
