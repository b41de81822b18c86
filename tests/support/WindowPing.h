// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Asks a program's window whether it answers, as the window manager does:
// the _NET_WM_PING message, which the program's event loop sends back to the
// root window. On an X connection of its own, so asking never waits on the
// program.

#include <poll.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>

class WindowPing {
public:
    explicit WindowPing(const QByteArray& windowId) : window_(windowId.toUInt()) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) || window_ == 0)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        // The answer goes to the root window, to whoever listens there (Qt
        // sends it to the structure listeners; others to the substructure ones).
        const std::uint32_t mask =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~WindowPing() { xcb_disconnect(c_); }
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool ok() const { return ping_ != XCB_NONE && !xcb_connection_has_error(c_); }

    // Sends a ping; answered() tells when its answer is in.
    void send() {
        ++serial_;
        answered_ = false;
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window_;
        m.type = protocols_;
        m.data.data32[0] = ping_;
        m.data.data32[1] = serial_;  // stands for the timestamp; tells our pings apart
        m.data.data32[2] = window_;
        xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
        sent_.start();
    }
    // Takes what has come, without waiting; true once the last ping's answer is in.
    bool answered() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            take(e);
            std::free(e);
        }
        return answered_;
    }
    // Waits up to `ms` for the last ping's answer: the milliseconds from the
    // ping to its answer, or -1.
    double wait(int ms) {
        QElapsedTimer limit;
        limit.start();
        while (!answered()) {
            const qint64 left = ms - limit.elapsed();
            if (left <= 0 || xcb_connection_has_error(c_))
                return -1;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
        return answeredAfter_;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    void take(xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return;
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == protocols_ && m->data.data32[0] == ping_ && m->data.data32[1] == serial_ &&
            m->data.data32[2] == window_ && !answered_) {
            answered_ = true;
            answeredAfter_ = sent_.nsecsElapsed() / 1e6;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = XCB_NONE;
    xcb_atom_t ping_ = XCB_NONE;
    std::uint32_t serial_ = 0;
    bool answered_ = false;
    double answeredAfter_ = -1;
    QElapsedTimer sent_;
};
