#include "PythonUtils.h"

#include "FileUtils.h"
#include "ScopedHandle.h"
#include "StringUtils.h"

#include <strsafe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const size_t chunk_size = 4096;

// The child's output: the bytes in pipe order, then a NUL. A malloc block,
// so that the caller can release it with free().
class OutputBuffer {
public:
    OutputBuffer() : data_((char*)std::malloc(chunk_size)), capacity_(data_ ? chunk_size : 0) {}
    ~OutputBuffer() { std::free(data_); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    explicit operator bool() const { return data_ != nullptr; }

    // Grows by one step whenever the chunk and the final NUL would not fit.
    // Should growing fail, the chunk is dropped; the pipe is still drained.
    void append(const char* bytes, size_t n) {
        if (used_ + n >= capacity_) {
            char* grown = (char*)std::realloc(data_, capacity_ + chunk_size);
            if (!grown) return;
            data_ = grown;
            capacity_ += chunk_size;
        }
        std::memcpy(data_ + used_, bytes, n);
        used_ += n;
    }

    char* release() {
        data_[used_] = '\0';
        char* out = data_;
        data_ = nullptr;
        return out;
    }

private:
    char* data_;
    size_t capacity_;
    size_t used_ = 0;
};

// A handle that may go on an inherit list: real (console pseudo handles of
// Windows 7 and older have both low bits set) and inheritable.
bool listable(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE || ((ULONG_PTR)h & 3) == 3) return false;
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) && (flags & HANDLE_FLAG_INHERIT);
}

// The explicit list of handles a child inherits, so that it does not get
// every inheritable handle of the caller (in Explorer, the shell's own).
class InheritList {
public:
    InheritList(HANDLE write_end, HANDLE std_input) {
        handles_[count_++] = write_end;
        if (std_input != write_end && listable(std_input)) handles_[count_++] = std_input;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.reset(new (std::nothrow) char[size]);
        if (!storage_) return;
        auto list = (LPPROC_THREAD_ATTRIBUTE_LIST)storage_.get();
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, count_ * sizeof(HANDLE),
                                       nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~InheritList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    // Null when the platform could not build the list: plain inheritance then.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    HANDLE handles_[2] = {};
    DWORD count_ = 0;
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class Deadline {
public:
    explicit Deadline(DWORD limit_ms) : start_(GetTickCount()), limit_(limit_ms) {}
    DWORD remaining() const {
        DWORD spent = GetTickCount() - start_;
        return spent >= limit_ ? 0 : limit_ - spent;
    }

private:
    DWORD start_;
    DWORD limit_;
};

bool read_chunk(HANDLE read_end, char (&chunk)[chunk_size], OutputBuffer& output) {
    std::memset(chunk, 0, chunk_size);
    DWORD got = 0;
    if (!ReadFile(read_end, chunk, chunk_size - 1, &got, nullptr)) return false;
    output.append(chunk, got);
    return true;
}

// Reads the pipe until every writer has closed it, or, once the child has
// ended, until it holds nothing more: a process that inherited the write end
// from the child must not hold the caller. False when the time ran out
// while the child was still running.
bool read_output(HANDLE read_end, HANDLE process, const Deadline& deadline, OutputBuffer& output) {
    char chunk[chunk_size];
    DWORD idle_wait = 1;
    for (;;) {
        // Looked at before the pipe, so that all the child wrote is seen.
        bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        DWORD left = deadline.remaining();
        if (left == 0) return ended;

        DWORD available = 0;
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr)) {
            // No writer is left: these reads cannot block, and end the pipe.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                while (read_chunk(read_end, chunk, output)) {}
            return true;
        }
        if (available > 0) {
            if (!read_chunk(read_end, chunk, output)) return true;
            idle_wait = 1;
            continue;
        }
        if (ended) return true;
        // Anonymous pipes cannot be waited on: poll, waking at once when the
        // child ends.
        WaitForSingleObject(process, idle_wait < left ? idle_wait : left);
        if (idle_wait < 16) idle_wait *= 2;
    }
}

}  // namespace

std::vector<wchar_t> PythonUtils::build_environment_block(const EnvironmentMap& env) {
    std::vector<wchar_t> block;
    if (env.empty()) return block;
    size_t size = 0;
    for (const auto& entry : env) size += entry.first.size() + entry.second.size() + 4;
    block.assign(size, L'\0');
    size_t at = 0;
    for (const auto& entry : env) {
        std::wstring line = entry.first + L"=" + entry.second;
        line.copy(&block[at], line.size());
        at += line.size() + 1;
    }
    return block;
}

bool PythonUtils::run_process(std::wstring command_line, const EnvironmentMap& env, const std::wstring& workdir,
                              char** output, DWORD* exit_code) {
    // CreateProcessW may write into its command line.
    std::vector<wchar_t> command(command_line.size() + 1, L'\0');
    command_line.copy(command.data(), command_line.size());

    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    ScopedHandleW read_end, write_end;
    if (!CreatePipe(read_end.receive(), write_end.receive(), &security, 0)) return false;
    // Only the write end belongs to the child.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    OutputBuffer buffer;
    if (!buffer) return false;

    STARTUPINFOEXW startup;
    std::memset(&startup, 0, sizeof startup);
    GetStartupInfoW(&startup.StartupInfo);
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = write_end.get();
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    InheritList inherit(write_end.get(), startup.StartupInfo.hStdInput);
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS;
    if (inherit.get()) {
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = inherit.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        startup.StartupInfo.cb = sizeof startup.StartupInfo;
    }

    std::vector<wchar_t> block = build_environment_block(env);
    std::wstring folder = workdir;
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags,
                                  block.empty() ? nullptr : block.data(), folder.empty() ? nullptr : folder.c_str(),
                                  &startup.StartupInfo, &info);
    write_end.reset();
    if (!started) return false;
    ScopedHandleW process(info.hProcess), thread(info.hThread);

    Deadline deadline(process_time_limit_ms);
    bool in_time = read_output(read_end.get(), process.get(), deadline, buffer) &&
                   WaitForSingleObject(process.get(), deadline.remaining()) == WAIT_OBJECT_0;
    if (!in_time) {
        TerminateProcess(process.get(), ERROR_TIMEOUT);
        return false;
    }
    GetExitCodeProcess(process.get(), exit_code);
    if (output) *output = buffer.release();
    return true;
}

bool PythonUtils::get_environment(EnvironmentMap& env) {
    ScopedEnvironmentBlock strings(GetEnvironmentStringsW());
    if (!strings) {
        std::printf("GetEnvironmentStrings failed (%d)\n", (int)GetLastError());
        return false;
    }
    env.clear();
    for (const wchar_t* entry = strings.get(); *entry; entry += std::wcslen(entry) + 1) {
        const wchar_t* equals = std::wcschr(entry, L'=');
        // Entries such as the per-drive folders ("=C:=C:\work") have no name.
        if (!equals || equals == entry) continue;
        env[StringUtils::to_upper(std::wstring(entry, equals))] = equals + 1;
    }
    return true;
}

std::wstring PythonUtils::folder_list(const std::wstring& python_dir) {
    return StringUtils::replace_all(L"__PYTHON_DIR__;__PYTHON_DIR__\\Scripts;", L"__PYTHON_DIR__", python_dir);
}

bool PythonUtils::probe_python(const std::wstring& path, std::wstring& version, std::wstring& bits) {
    std::wstring dir = FileUtils::get_parent_dir(path);
    EnvironmentMap env;
    get_environment(env);
    env[L"PATH"] = folder_list(dir);
    DWORD exit_code = 0;

    char* output = nullptr;
    if (!run_process(L"\"" + path + L"\" --version", env, dir, &output, &exit_code)) return false;
    std::wstring text = StringUtils::to_wstring(output);
    std::free(output);
    StringUtils::erase_regex_icase(text, L"\r\n");
    StringUtils::erase_regex_icase(text, L"^Python|^python");
    version = StringUtils::trim(text);

    std::wstring script = L"\"import struct;import sys;exit(8*struct.calcsize('P'))\"";
    if (!run_process(L"\"" + path + L"\" -c " + script, env, dir, nullptr, &exit_code)) return false;
    if (exit_code != 32 && exit_code != 64) return false;
    wchar_t number[16];
    StringCchPrintfW(number, 16, L"%d", (int)exit_code);
    bits = number;
    return true;
}

bool PythonUtils::get_venv_prompt(const std::wstring& path, std::wstring& prompt) {
    prompt.clear();
    std::wstring file = FileUtils::get_parent_dir(path) + L"\\" + L"activate.bat";
    if (!FileUtils::is_file(file)) return false;
    int size = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
        FileUtils::read_file(StringUtils::to_string(file), &size), &std::free);
    if (!bytes) return false;

    std::wstring text = StringUtils::to_wstring(std::string((const char*)bytes.get(), (size_t)size));
    std::vector<std::wstring> found = StringUtils::find_regex_icase(text, L"PROMPT=\\((.*?)\\)");
    if (found.empty()) return false;
    // The match starts with "PROMPT=(" in whatever case the file wrote it.
    std::wstring name = found.front().substr(8);
    name = StringUtils::replace_all(name, L"PROMPT=(", L"");
    prompt = StringUtils::replace_all(name, L")", L"");
    return true;
}
