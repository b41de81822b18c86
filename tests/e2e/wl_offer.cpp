// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland clipboard owner for the tests, for offers wl-copy cannot make:
// several types at once, a password manager's mark, an owner that never
// answers. It sets the clipboard through the wlroots data-control protocol
// (sway and KWin both have it), which needs no window and no focus.
//   wl_offer [--hang] TYPE=TEXT...
// Prints "ready" once the compositor has made it the clipboard, "asked" for
// each read it receives; with --hang it never writes an answer nor closes
// it. Exits when another program takes the clipboard, or after a minute.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::vector<std::pair<std::string, std::string>> offers;
    bool hang = false;
    bool cancelled = false;
    bool ready = false;
    std::vector<std::pair<std::string, int>> early;  // asked before "ready" was said
    std::vector<int> held;                           // answers never given, with --hang
};

void answer(State* s, const std::string& type, int fd) {
    std::puts("asked");
    std::fflush(stdout);
    if (s->hang) {
        s->held.push_back(fd);
        return;
    }
    for (const auto& [offered, text] : s->offers) {
        if (offered != type)
            continue;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        break;
    }
    ::close(fd);
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto* s = static_cast<State*>(data);
    if (!s->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        s->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

void send(void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
    auto* s = static_cast<State*>(data);
    // A reader may ask before the compositor has answered us: "ready" comes
    // first all the same.
    if (!s->ready)
        s->early.emplace_back(type, fd);
    else
        answer(s, type, fd);
}
void cancelled(void* data, zwlr_data_control_source_v1*) {
    static_cast<State*>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener kSource = {send, cancelled};

}  // namespace

int main(int argc, char* argv[]) {
    State s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hang") {
            s.hang = true;
            continue;
        }
        // The type's own parameters come first: text/plain;charset=utf-8=TEXT.
        const auto charset = arg.find(";charset=");
        const auto eq = arg.find('=', charset == std::string::npos ? 0 : charset + 9);
        if (eq == std::string::npos) {
            std::fprintf(stderr, "usage: wl_offer [--hang] TYPE=TEXT...\n");
            return 2;
        }
        s.offers.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &s);
    wl_display_roundtrip(display);
    if (!s.seat || !s.manager) {
        std::fprintf(stderr, "wl_offer: no seat or no data-control\n");
        return 1;
    }
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(s.manager);
    zwlr_data_control_source_v1_add_listener(source, &kSource, &s);
    for (const auto& offer : s.offers)
        zwlr_data_control_source_v1_offer(source, offer.first.c_str());
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(s.manager, s.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    if (wl_display_roundtrip(display) < 0)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    s.ready = true;
    for (const auto& [type, fd] : s.early)
        answer(&s, type, fd);

    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!s.cancelled && std::chrono::steady_clock::now() < end) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&fd, 1, 1000) > 0) {
            if (wl_display_read_events(display) < 0)
                return 1;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0)
            return 1;
    }
    for (int fd : s.held)
        ::close(fd);
    wl_display_disconnect(display);
    return 0;
}
