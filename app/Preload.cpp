// SPDX-License-Identifier: GPL-3.0-or-later
#include "Preload.h"

#include <fontconfig/fontconfig.h>

#include <QImageReader>
#include <system_error>

Preload::Preload(const std::function<void()>& work) {
    try {
        thread_ = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to spare: the work is done when it is first needed.
    }
}

Preload::~Preload() {
    wait();
}

void Preload::wait() {
    if (thread_.joinable())
        thread_.join();
}

void PreloadFontConfiguration() {
    // The process's one configuration, the one Qt's font database reads.
    FcInit();
}

void PreloadImageReaders() {
    // Asking for the formats loads every reader plug-in.
    (void)QImageReader::supportedImageFormats();
}
