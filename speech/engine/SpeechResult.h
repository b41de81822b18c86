// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

class MessageBoxes;

// Result codes keep the convention of the speech API the program was first
// written against: 32 bits, negative is failure.
using HRESULT = std::int32_t;

constexpr HRESULT MakeCode(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeCode(0x80004001u);
constexpr HRESULT E_FAIL = MakeCode(0x80004005u);
constexpr HRESULT E_POINTER = MakeCode(0x80004003u);
constexpr HRESULT E_INVALIDARG = MakeCode(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = MakeCode(0x8007000Eu);
// Our engine's own failures, in the interface-specific range.
constexpr HRESULT VOXA_E_NO_SOUND_SERVER = MakeCode(0x80045101u);
constexpr HRESULT VOXA_E_SOUND_STREAM = MakeCode(0x80045102u);
constexpr HRESULT VOXA_E_ENGINE_UNAVAILABLE = MakeCode(0x80045103u);

constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// The system text for a code, from our own table; empty when we have none.
QString ResultText(HRESULT hr);

// An engine failure the user chose to turn into an error (answered Yes), or a
// connection that could not be made. Carries the report and the code.
class EEngineError : public std::runtime_error {
public:
    EEngineError(const std::string& message, HRESULT code)
        : std::runtime_error(message), code_(code) {}
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

// The one reporting function behind both failure boxes. Shows the box and
// acts on the answer: Yes throws EEngineError, No and Cancel return.
void ReportHResultFailure(MessageBoxes& boxes, HRESULT hr, const char* call, const char* file,
                          int line);
void ReportMissingInterface(MessageBoxes& boxes, const char* expression, const char* file,
                            int line);

// Checks a call's result: negative codes are reported. Returns the code so the
// caller can tell whether the call left a result to use.
inline HRESULT HrCheck(MessageBoxes& boxes, HRESULT hr, const char* call, const char* file,
                       int line) {
    if (Failed(hr)) {
        ReportHResultFailure(boxes, hr, call, file, line);
    }
    return hr;
}

#define HRCHECK(boxes, call) HrCheck((boxes), (call), #call, __FILE__, __LINE__)
#define ASSERT_INTF(boxes, intf)                                              \
    do {                                                                      \
        if (!(intf))                                                          \
            ReportMissingInterface((boxes), "intf != 0", __FILE__, __LINE__); \
    } while (0)
