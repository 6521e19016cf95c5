#pragma once
// Catches what this process writes to the debugger output while an object of
// this type lives (the innermost one, when they nest). OutputDebugString raises an exception that a vectored
// handler sees first: Wine 8 raises only the narrow form (ANSI text), Windows
// 10 the wide form as well; either is taken, and the narrow one is widened
// with the ANSI code page. Continuing execution keeps the text from being
// handed on (no second, narrow copy of a wide text).
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class DebugOutputCapture {
public:
    DebugOutputCapture() {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous_ = state().active;
        state().active = this;
        handler_ = AddVectoredExceptionHandler(1, &DebugOutputCapture::on_exception);
    }
    ~DebugOutputCapture() {
        RemoveVectoredExceptionHandler(handler_);
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().active == this) state().active = previous_;
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Every text caught so far, in order.
    std::vector<std::wstring> texts() const {
        std::lock_guard<std::mutex> lock(state().mutex);
        return texts_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(state().mutex);
        texts_.clear();
    }

private:
    struct State {
        std::mutex mutex;
        DebugOutputCapture* active = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }

    static LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* r = info->ExceptionRecord;
        std::wstring text;
        if (r->ExceptionCode == 0x4001000A /* DBG_PRINTEXCEPTION_WIDE_C */ && r->NumberParameters >= 2) {
            const wchar_t* s = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
            size_t n = (size_t)r->ExceptionInformation[0];  // characters with the NUL
            text.assign(s, n ? n - 1 : 0);
        } else if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2) {
            const char* s = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
            int n = (int)r->ExceptionInformation[0] - 1;
            int w = n > 0 ? MultiByteToWideChar(CP_ACP, 0, s, n, nullptr, 0) : 0;
            text.resize(w);
            if (w) MultiByteToWideChar(CP_ACP, 0, s, n, &text[0], w);
        } else {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        text.resize(wcsnlen(text.c_str(), text.size()));
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().active) state().active->texts_.push_back(text);
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    PVOID handler_ = nullptr;
    DebugOutputCapture* previous_ = nullptr;  // an outer capture takes over again
    std::vector<std::wstring> texts_;
};

}  // namespace testsupport
