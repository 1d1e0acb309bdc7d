/*
 * Runs a command line as a hidden child process with its input and output on pipes. Start creates
 * the pipes, launches the child suspended, sets up its job, resumes it and hands the handles to a
 * Win32Child, which closes them. From then on the caller drives everything by polling: WaitForEnd
 * feeds pending input and reports output or the end, and ReadAvailable fetches the output. Long
 * input moves on only during WaitForEnd, so that must be called repeatedly, and output must be
 * read or the child stalls on a full pipe.
 */
#include "platform/win32/windows_api.h"

#include "platform/win32/win32_process.h"

#include <algorithm>
#include <vector>

namespace ddns {
namespace {

void Close(HANDLE& h) {
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}

class Win32Child : public ChildProcess {
public:
    Win32Child(HANDLE process, HANDLE job, HANDLE output, HANDLE input, std::string pending)
        : process_(process),
          job_(job),
          output_(output),
          input_(input),
          pending_(std::move(pending)) {
        FeedInput();
    }
    ~Win32Child() override {
        // Dropping the object ends a child not yet seen to end; this comes first because it needs
        // the handles closed below.
        if (!ended_) {
            Terminate();
        }
        Close(process_);
        Close(job_);
        Close(output_);
        Close(input_);
    }
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    // Anonymous pipes cannot be waited on, so the wait looks at the pipe between short waits
    // on the process.
    State WaitForEnd(int timeoutMs) override {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        while (true) {
            FeedInput();
            const ULONGLONG now = GetTickCount64();
            // At most 5 ms, so new output is noticed soon: with 12 ms left the slice is 5, with 2
            // left it is 2, and past the deadline 0. The comparison keeps the unsigned subtraction
            // from wrapping.
            const DWORD slice =
                static_cast<DWORD>(std::min<ULONGLONG>(5, deadline > now ? deadline - now : 0));
            const DWORD result = WaitForSingleObject(process_, slice);
            // The end of the process is reported ahead of waiting output, so the pipe may still
            // hold bytes to read after Ended.
            if (result != WAIT_TIMEOUT) {
                ended_ = true;  // ended, or the wait failed
                return State::Ended;
            }
            DWORD available = 0;
            if ((PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) &&
                 available > 0) ||
                GetTickCount64() >= deadline) {
                return State::Running;
            }
        }
    }

    // Returns 0 both when nothing has arrived yet and when the output is over, and -1 only for
    // other read errors.
    long ReadAvailable(char* buffer, std::size_t capacity) override {
        DWORD available = 0;
        if (!output_ || !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
            return 0;  // every writer has gone: the end of the output
        }
        if (available == 0) {
            return 0;
        }
        DWORD read = 0;
        // Never asks for more than has arrived, so ReadFile does not block: capacity 100 with 4
        // bytes available reads 4.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, available));
        if (!ReadFile(output_, buffer, wanted, &read, nullptr)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        return static_cast<long>(read);
    }

    void Terminate() override {
        TerminateJobObject(job_, 1);
        // Termination finishes asynchronously, so this gives the process up to five seconds to go.
        WaitForSingleObject(process_, 5000);
        ended_ = true;
    }

private:
    void FeedInput() {
        while (input_ && !pending_.empty()) {
            DWORD written = 0;
            if (!WriteFile(input_, pending_.data(), static_cast<DWORD>(pending_.size()), &written,
                           nullptr)) {
                pending_.clear();  // the child closed its input
                break;
            }
            if (written == 0) {
                return;  // the pipe is full; the wait goes on when it has room
            }
            pending_.erase(0, written);
        }
        // Reached once all input is written or refused. Closing the pipe is what tells the child
        // its input has ended; without any input this happens in the constructor.
        Close(input_);
    }

    HANDLE process_;
    HANDLE job_;
    HANDLE output_;
    HANDLE input_;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> Win32ProcessStarter::Start(const std::string& commandLine,
                                                         const std::optional<std::string>& input) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        return nullptr;
    }
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
        Close(outRead);
        Close(outWrite);
        return nullptr;
    }
    // The parent's ends stay with the parent; the input end never blocks the message loop.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // A child that inherited this end would hold its own input open and never see it end.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    // In this mode a write to a full pipe succeeds with zero bytes, which FeedInput takes as a
    // sign to try later.
    DWORD noWait = PIPE_NOWAIT;
    SetNamedPipeHandleState(inWrite, &noWait, nullptr, nullptr);

    SIZE_T attributeSize = 0;
    // This call only reports the size needed for one attribute; the list is set up in the buffer
    // below.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    // The attribute list points at this array rather than copying it, so it must live until the
    // list is deleted.
    HANDLE inherited[] = {inRead, outWrite};
    const bool haveList =
        InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = nullptr;  // what the child writes there goes nowhere
    startup.lpAttributeList = haveList ? attributes : nullptr;

    std::string line = commandLine;  // CreateProcessA may write into it
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so nothing it starts escapes the job.
    const DWORD flags =
        NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    if (haveList) {
        DeleteProcThreadAttributeList(attributes);
    }
    // The child has its own copies now. Were outWrite kept open here, the output pipe would never
    // report that its writers are gone.
    Close(inRead);
    Close(outWrite);
    if (!started) {
        Close(outRead);
        Close(inWrite);
        return nullptr;
    }
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job) {
        AssignProcessToJobObject(job, info.hProcess);
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return std::make_unique<Win32Child>(info.hProcess, job, outRead, inWrite,
                                        input.value_or(std::string{}));
}

// Converts in place, so the chunk must be writable and null-terminated.
void Win32ProcessStarter::OemToAnsi(char* chunk) {
    OemToCharA(chunk, chunk);
}

}  // namespace ddns
