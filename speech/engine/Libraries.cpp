// SPDX-License-Identifier: GPL-3.0-or-later
#include "Libraries.h"

#include <dlfcn.h>

#include <type_traits>

namespace {

template <typename Table>
struct Loaded {
    Table table;
    QString error;  // empty when every function was found
};

// Opens `soname` and fills the table through `fill`, which names each
// function; a library or function that is missing leaves the error.
template <typename Table, typename Fill>
Loaded<Table> load(const char* soname, Fill fill) {
    Loaded<Table> loaded;
    // Never closed: the library's threads and callbacks may outlive any owner.
    // Its functions are bound when first called, as the dynamic linker does
    // for a library the program links.
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        loaded.error = QString::fromLocal8Bit(dlerror());
        return loaded;
    }
    fill(loaded.table, [&](auto& field, const char* name) {
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(handle, name));
        if (!field && loaded.error.isEmpty())
            loaded.error =
                QStringLiteral("%1 has no %2").arg(QLatin1String(soname), QLatin1String(name));
    });
    return loaded;
}

#define VOXA_LIBRARY_LOOKUP(prefix, name) lookup(table.name, #prefix #name);

const Loaded<EspeakLibrary>& espeak() {
    static const Loaded<EspeakLibrary> loaded = load<EspeakLibrary>(
        "libespeak-ng.so.1",
        [](EspeakLibrary& table, auto lookup) { VOXA_ESPEAK_FUNCTIONS(VOXA_LIBRARY_LOOKUP) });
    return loaded;
}

const Loaded<PulseLibrary>& pulse() {
    static const Loaded<PulseLibrary> loaded = load<PulseLibrary>(
        "libpulse.so.0",
        [](PulseLibrary& table, auto lookup) { VOXA_PULSE_FUNCTIONS(VOXA_LIBRARY_LOOKUP) });
    return loaded;
}

}  // namespace

const EspeakLibrary* EspeakLibrary::get() {
    return espeak().error.isEmpty() ? &espeak().table : nullptr;
}

QString EspeakLibrary::error() {
    return espeak().error;
}

const PulseLibrary* PulseLibrary::get() {
    return pulse().error.isEmpty() ? &pulse().table : nullptr;
}

QString PulseLibrary::error() {
    return pulse().error;
}
