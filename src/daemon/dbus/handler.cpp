#include "daemon/dbus/handler.hpp"

#include "daemon/bounded.hpp"
#include "daemon/dbus/handles.hpp"

namespace quillond::dbus {

std::optional<uid_t> caller_uid(sd_bus_message* message) {
    CredsHandle creds;
    uid_t uid = 0;
    int r = sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID | SD_BUS_CREDS_AUGMENT, out(creds));
    if (r >= 0) r = sd_bus_creds_get_euid(creds.get(), &uid);
    // A failed lookup must not return the initial 0, which would read as root.
    if (r < 0) return std::nullopt;
    return uid;
}

int read_arg(sd_bus_message* message, std::string& out) {
    const char* text = nullptr;
    int r = sd_bus_message_read_basic(message, 's', &text);
    if (r < 0) return r;
    // sd-bus reports the end of the body as 0, which would otherwise pass for success with the
    // argument unset.
    if (r == 0) return -ENXIO;
    // The text belongs to the message, so it is copied out.
    out = text;
    return 0;
}

int read_arg(sd_bus_message* message, std::vector<std::string>& out) {
    int r = sd_bus_message_enter_container(message, 'a', "s");
    if (r < 0) return r;
    if (r == 0) return -ENXIO;
    const char* text = nullptr;
    while ((r = sd_bus_message_read_basic(message, 's', &text)) > 0) out.emplace_back(text);
    if (r < 0) return r;
    r = sd_bus_message_exit_container(message);
    return r < 0 ? r : 0;
}

std::string fit_for_bus(std::string text) {
    text.resize(utf8_prefix(text, kMaxReplyText).size());
    return text;
}

namespace {

// `text` as sent: copied into `cut` only when it must be cut.
const char* fitted(const std::string& text, std::string& cut) {
    if (text.size() <= kMaxReplyText) return text.c_str();
    cut = utf8_prefix(text, kMaxReplyText);
    return cut.c_str();
}

}  // namespace

int send_error(sd_bus_message* message, const ErrorReply& error) {
    std::string cut;
    sd_bus_error e = SD_BUS_ERROR_MAKE_CONST(error.name.c_str(), fitted(error.message, cut));
    sd_bus_reply_method_error(message, &e);
    return 1;
}

int send_reply(sd_bus_message* message, const MethodResult<std::string>& result) {
    if (!result) return send_error(message, result.error());
    std::string cut;
    sd_bus_reply_method_return(message, "s", fitted(*result, cut));
    return 1;
}

int send_reply(sd_bus_message* message, const MethodResult<bool>& result) {
    if (!result) return send_error(message, result.error());
    sd_bus_reply_method_return(message, "b", static_cast<int>(*result));
    return 1;
}

}  // namespace quillond::dbus
