/*
 * Builds error values and turns them into user-facing text. A value holds a category, a message
 * and an errno, which only the input/output factory sets from its caller. The display function
 * picks a prefix by category and adds the stored message.
 */
#include "client_error.hpp"

#include "common/os_error.hpp"

namespace quillon {

ClientError ClientError::make(Category category, std::string message) { return {category, std::move(message), 0}; }
ClientError ClientError::io(int errnum, std::string context) { return {Category::Io, std::move(context), errnum}; }
ClientError ClientError::no_changes() { return {Category::NoChanges, {}, 0}; }

std::string client_error_display(const ClientError& error) {
    using C = ClientError::Category;
    const char* prefix = "";
    switch (error.category()) {
        case C::System: prefix = "System error: "; break;
        case C::Apt: prefix = "APT error: "; break;
        case C::Ostree: prefix = "OSTree error: "; break;
        case C::Security: prefix = "Security error: "; break;
        case C::PermissionDenied: prefix = "Permission denied: "; break;
        case C::Transaction: prefix = "Transaction error: "; break;
        case C::Configuration: prefix = "Configuration error: "; break;
        case C::Network: prefix = "Network error: "; break;
        case C::Io: {
            // With a context the result has three parts, as in "IO error: failed to write standard
            // output: " followed by the system's text for the errno. Without one the middle part,
            // colon included, is left out.
            std::string text = "IO error: ";
            if (!error.message().empty()) text += error.message() + ": ";
            return text + common::os_error_text(error.io_errno());
        }
        case C::PackageNotFound: prefix = "Package not found: "; break;
        case C::InvalidArgument: prefix = "Invalid argument: "; break;
        case C::DaemonFailure: prefix = "Daemon error: "; break;
        case C::NoChanges: return "No changes made";
    }
    return prefix + error.message();
}

}  // namespace quillon
