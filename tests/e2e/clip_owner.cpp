// SPDX-License-Identifier: GPL-3.0-or-later
// A clipboard owner for the end-to-end tests: offers the given targets with
// the given texts, or with --hang takes the clipboard and never answers.
// With --flood COUNT MS it takes the clipboard COUNT times, MS milliseconds
// apart, as COUNT copies in a row would, each time offering its texts with
// " <n>" appended (n from 0), and answers requests in between.
//   clip_owner [--hang] [--flood COUNT MS] TARGET=TEXT...   (TARGET=@FILE offers the file's bytes)
// Prints "ready" once it owns the clipboard, "asked" for each request it
// receives and, flooding, "done" after the last copy; exits when another
// program takes the clipboard, or after a minute at most.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = r ? r->atom : XCB_NONE;
    std::free(r);
    return atom;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool hang = false;
    int copies = 1;
    int apartMs = 0;
    std::vector<std::pair<std::string, std::string>> offers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hang") {
            hang = true;
            continue;
        }
        if (arg == "--flood" && i + 2 < argc) {
            copies = std::atoi(argv[++i]);
            apartMs = std::atoi(argv[++i]);
            continue;
        }
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "usage: clip_owner [--hang] [--flood COUNT MS] TARGET=TEXT...\n");
            return 2;
        }
        std::string value = arg.substr(eq + 1);
        if (!value.empty() && value[0] == '@') {
            // Too long for a command line: read from a file.
            std::FILE* f = std::fopen(value.c_str() + 1, "rb");
            if (!f)
                return 2;
            value.clear();
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                value.append(buffer, n);
            std::fclose(f);
        }
        offers.emplace_back(arg.substr(0, eq), std::move(value));
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    const xcb_atom_t targets = Atom(c, "TARGETS");
    std::vector<xcb_atom_t> offered{targets};
    for (const auto& o : offers)
        offered.push_back(Atom(c, o.first));

    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    int copy = 0;  // the copy being offered
    auto textOf = [&](std::size_t i) {
        return copies > 1 ? offers[i].second + " " + std::to_string(copy) : offers[i].second;
    };
    auto nextCopy = Clock::now() + std::chrono::milliseconds(apartMs);
    const auto end = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < end) {
        if (copy + 1 < copies && Clock::now() >= nextCopy) {
            ++copy;
            xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
            xcb_flush(c);
            nextCopy += std::chrono::milliseconds(apartMs);
            if (copy + 1 == copies) {
                std::printf("done\n");
                std::fflush(stdout);
            }
        }
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c))
                return 1;
            int wait = 200;
            if (copy + 1 < copies)
                wait = static_cast<int>(std::max<long long>(
                    0,
                    std::chrono::ceil<std::chrono::milliseconds>(nextCopy - Clock::now()).count()));
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, wait);
            continue;
        }
        const int type = e->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(e);
            return 0;
        }
        if (type == XCB_SELECTION_REQUEST) {
            // Tell the test which request reached us, answered or not.
            std::printf("asked\n");
            std::fflush(stdout);
        }
        if (type == XCB_SELECTION_REQUEST && !hang) {
            auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
            const xcb_atom_t property = r->property == XCB_NONE ? r->target : r->property;
            bool answered = false;
            if (r->target == targets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM,
                                    32, static_cast<std::uint32_t>(offered.size()), offered.data());
                answered = true;
            }
            for (std::size_t i = 0; i < offers.size() && !answered; ++i) {
                if (r->target == offered[i + 1]) {
                    const std::string text = textOf(i);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, r->target,
                                        8, static_cast<std::uint32_t>(text.size()), text.data());
                    answered = true;
                }
            }
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = answered ? property : XCB_NONE;
            xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        }
        std::free(e);
    }
    return 0;
}
