// The floor for any service on the bus: one object, one method that returns
// a string, nothing else.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int on_message(sd_bus_message* m, void*, sd_bus_error*) {
    uint8_t type = 0;
    // Returning 0 leaves the message unhandled, and sd-bus then answers an unknown method call
    // with an error itself.
    if (sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    const char* member = sd_bus_message_get_member(m);
    if (!member || std::strcmp(member, "Echo") != 0) return 0;
    return sd_bus_reply_method_return(m, "s", "0.1.0");
}

int main() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    sd_bus* bus = nullptr;
    if (!address || sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        std::fprintf(stderr, "echo: cannot connect\n");
        return 1;
    }
    // The object is added before the name is requested, so that by the time a client sees the
    // name, /echo can already answer.
    if (sd_bus_add_object(bus, nullptr, "/echo", on_message, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.cobaltforge.bench.Echo", 0) < 0) {
        std::fprintf(stderr, "echo: cannot serve\n");
        return 1;
    }
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        // Waits only after a pass that found nothing to do; waiting after progress could leave
        // queued messages unhandled.
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}
