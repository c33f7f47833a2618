// wl_display and wl_registry: round trips, the list of globals and binding them.
#include "tools/headless-compositor/headless.h"

namespace tessary {

// Each Global indexes this table, and the registry name of entry i is i + 1. The static_assert
// checks only the count, so the order must still be kept in step with the Global enum by hand.
static constexpr Interface_Id global_interfaces[] = {
    Interface_Id::WL_COMPOSITOR,       Interface_Id::WL_SHM,  Interface_Id::XDG_WM_BASE,
    Interface_Id::ZWP_LINUX_DMABUF_V1, Interface_Id::WL_SEAT, Interface_Id::WP_VIEWPORTER,
    Interface_Id::WP_FRACTIONAL_SCALE_MANAGER_V1, Interface_Id::ZXDG_DECORATION_MANAGER_V1,
    Interface_Id::ZWP_TEXT_INPUT_MANAGER_V3,
    Interface_Id::WP_CURSOR_SHAPE_MANAGER_V1, Interface_Id::XDG_ACTIVATION_V1,
};
static_assert(sizeof global_interfaces / sizeof global_interfaces[0] == s64(Global::COUNT));

// Indexes the table without a bounds check, so `global` must be below Global::COUNT.
Interface_Id global_interface(Global global) { return global_interfaces[u32(global)]; }

void handle_display_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    if (const auto* sync = request_as<Wl_Display_Request_Sync>(request)) {
        // The done event carries a fresh serial. The callback is then deleted, and because its id
        // was chosen by the client, the deletion also sends wl_display.delete_id.
        send_event(headless, client, sync->callback, Wl_Callback_Event_Done{.callback_data = next_serial(headless)});
        delete_object(headless, client, sync->callback);
    } else if (const auto* get = request_as<Wl_Display_Request_Get_Registry>(request)) {
        // Only offered globals are announced, and names keep their index + 1 even with gaps. For
        // example, if WL_SHM is not offered, the names sent are 1, 3, 4 and so on.
        for (s64 i = 0; i < s64(Global::COUNT); i += 1) {
            if (!headless->options.offered[i]) continue;
            send_event(headless, client, get->registry,
                       Wl_Registry_Event_Global{.name = u32(i + 1),
                                                .interface_name = wayland_interfaces[u32(global_interfaces[i])].name,
                                                .version = headless->options.versions[i]});
        }
    }
}

void handle_registry_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    const auto* bind = request_as<Wl_Registry_Request_Bind>(request);
    if (!bind) return;
    // Name 0 becomes index -1 and is rejected by the check below. Name 5 becomes index 4, which is
    // WL_SEAT.
    s64 index = s64(bind->name) - 1;
    if (index < 0 || index >= s64(Global::COUNT) || !headless->options.offered[index]) {
        post_error(headless, client, 1, INVALID_OBJECT, "invalid global % (%)", bind->interface_name, bind->name);
        return;
    }
    Interface_Id interface = global_interfaces[index];
    if (bind->interface_name != wayland_interfaces[u32(interface)].name) {
        post_error(headless, client, 1, INVALID_OBJECT, "invalid interface for global %: have %, wanted %", bind->name,
                   wayland_interfaces[u32(interface)].name, bind->interface_name);
        return;
    }
    // Version 0 is refused, as is any version above the one this global was offered with.
    if (bind->version == 0 || bind->version > headless->options.versions[index]) {
        post_error(headless, client, 1, INVALID_OBJECT, "invalid version for global % (%): have %, wanted %",
                   bind->interface_name, bind->name, headless->options.versions[index], bind->version);
        return;
    }
    // The id is checked like every new id, but bind's is untyped, so it is made here.
    if (bind->id == client->objects.count + 1) array_add(&client->objects, Object{});
    // When the id equals count + 1, the array has just grown, so id - 1 names the new entry. The
    // data is null because a global keeps no record of its own.
    client->objects.data[bind->id - 1] = {interface, bind->version, true, nullptr};

    // Only these three globals send state right after the bind: the shm formats, the dmabuf
    // formats (which depend on the bound version) and the seat. The other globals need nothing
    // more.
    switch (Global(index)) {
        case Global::WL_SHM: announce_shm_formats(headless, client, bind->id); break;
        case Global::ZWP_LINUX_DMABUF_V1: announce_dmabuf_formats(headless, client, bind->id, bind->version); break;
        case Global::WL_SEAT: announce_seat(headless, client, bind->id, bind->version); break;
        default: break;
    }
}

}  // namespace tessary
