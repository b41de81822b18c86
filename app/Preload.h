// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <thread>

// Start-up work that only fills a cache the whole process shares, done on a
// thread of its own while the main thread goes on making the application and
// the windows. Nothing of it is seen: without it the same work is done later,
// on the main thread, by the first window that needs it. So a thread that
// cannot be started is no failure; the work is then simply not done ahead.
class Preload {
public:
    explicit Preload(const std::function<void()>& work);
    // Waits for the work: what it fills must not outlive what it uses.
    ~Preload();
    Preload(const Preload&) = delete;
    Preload& operator=(const Preload&) = delete;

    // Waits until the work is done.
    void wait();

private:
    std::thread thread_;
};

// The font configuration, read before the application exists: loading it is
// most of what the first text drawn costs, and the application's own start
// leaves the other core free meanwhile.
void PreloadFontConfiguration();
// The image format readers, loaded once the application exists: the first
// picture read from a file asks each of them whether it reads it.
void PreloadImageReaders();
