// Child processes on Windows: hidden, in a job object, read, bounded and ended.
#include "platform/win32/windows_api.h"

#include "platform/win32/process_win32.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/command_line.h"

namespace ddns {
namespace {

void Close(HANDLE& h) {
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}

StartFailure FailureOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return StartFailure::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return StartFailure::NotExecutable;
        default:
            return StartFailure::Refused;
    }
}

// The output pipe: a named pipe whose read end is overlapped, so the wait can sleep on the
// child and on arriving output at once. The write end, the child's standard output, is an
// ordinary inheritable handle.
bool CreateOutputPipe(HANDLE& read, HANDLE& write, SECURITY_ATTRIBUTES& inherit) {
    static std::atomic<unsigned> serial{0};
    const std::string name = "\\\\.\\pipe\\varkel-ddns-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(serial++);
    read = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr);
    if (read == INVALID_HANDLE_VALUE) {
        read = nullptr;
        return false;
    }
    write = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        write = nullptr;
        Close(read);
        return false;
    }
    return true;
}

class Win32Child : public ChildProcess {
public:
    Win32Child(HANDLE process, HANDLE job, HANDLE output, HANDLE input, std::string pending)
        : process_(process),
          job_(job),
          output_(output),
          input_(input),
          pending_(std::move(pending)) {
        overlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        FeedInput();
    }
    ~Win32Child() override {
        if (!ended_) {
            Terminate();
        }
        if (reading_) {
            CancelIoEx(output_, &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(output_, &overlapped_, &ignored, TRUE);
        }
        Close(process_);
        Close(job_);
        Close(output_);
        Close(input_);
        Close(overlapped_.hEvent);
    }
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    // Sleeps until the child ends, output arrives or the time is up. Only while input is
    // still waiting for room in its pipe does it wake more often, to hand it over.
    State WaitForEnd(int timeoutMs) override {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        while (true) {
            FeedInput();
            StartRead();
            if (consumed_ < buffered_) {
                return State::Running;  // output is waiting
            }
            HANDLE handles[2] = {process_, overlapped_.hEvent};
            const DWORD count = reading_ && overlapped_.hEvent ? 2 : 1;
            const ULONGLONG now = GetTickCount64();
            DWORD slice = static_cast<DWORD>(deadline > now ? deadline - now : 0);
            if (input_) {
                slice = std::min<DWORD>(slice, 10);
            }
            const DWORD result = WaitForMultipleObjects(count, handles, FALSE, slice);
            if (result == WAIT_OBJECT_0 + 1) {
                return State::Running;
            }
            if (result != WAIT_TIMEOUT) {
                ended_ = true;  // ended, or the wait failed
                return State::Ended;
            }
            if (GetTickCount64() >= deadline) {
                return State::Running;
            }
        }
    }

    long ReadAvailable(char* buffer, std::size_t capacity) override {
        if (consumed_ == buffered_) {
            if (failed_) {
                return -1;
            }
            StartRead();
            if (reading_) {
                FinishRead();
            }
            if (consumed_ == buffered_) {
                return failed_ ? -1 : 0;
            }
        }
        const std::size_t n = std::min(capacity, buffered_ - consumed_);
        std::copy_n(readBuffer_.data() + consumed_, n, buffer);
        consumed_ += n;
        return static_cast<long>(n);
    }

    void Terminate() override {
        if (!job_ || !TerminateJobObject(job_, 1)) {
            TerminateProcess(process_, 1);  // not in a job of its own: at least the child
        }
        WaitForSingleObject(process_, 5000);
        ended_ = true;
    }

    int ExitStatus() override {
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code) || code == STILL_ACTIVE) {
            return -1;
        }
        return static_cast<int>(code);
    }

private:
    // Asks for the next output unless a read is under way, the pipe has ended or bytes wait.
    void StartRead() {
        if (reading_ || atEnd_ || failed_ || consumed_ < buffered_ || !overlapped_.hEvent) {
            return;
        }
        ResetEvent(overlapped_.hEvent);
        buffered_ = consumed_ = 0;
        if (ReadFile(output_, readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()), nullptr,
                     &overlapped_) ||
            GetLastError() == ERROR_IO_PENDING) {
            reading_ = true;
            FinishRead();
            return;
        }
        NoteReadError(GetLastError());
    }

    // Takes the read's bytes if it has completed, never waiting.
    void FinishRead() {
        DWORD read = 0;
        if (GetOverlappedResult(output_, &overlapped_, &read, FALSE)) {
            reading_ = false;
            buffered_ = read;
            consumed_ = 0;
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_INCOMPLETE) {
            reading_ = false;
            NoteReadError(error);
        }
    }

    void NoteReadError(DWORD error) {
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
            atEnd_ = true;  // every writer has gone: the end of the output
        } else {
            failed_ = true;
        }
    }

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
        Close(input_);
    }

    HANDLE process_;
    HANDLE job_;
    HANDLE output_;
    HANDLE input_;
    std::string pending_;
    OVERLAPPED overlapped_{};
    std::vector<char> readBuffer_ = std::vector<char>(64 * 1024);
    std::size_t buffered_ = 0;
    std::size_t consumed_ = 0;
    bool reading_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    bool ended_ = false;
};

// A job of its own for the child, so Terminate reaches what it starts; nullptr when the
// system refuses one (a program that itself runs in a job on older Windows).
HANDLE JobFor(HANDLE process) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job && !AssignProcessToJobObject(job, process)) {
        CloseHandle(job);
        job = nullptr;
    }
    return job;
}

}  // namespace

StartedChild Win32ProcessStarter::Start(const std::string& commandLine,
                                        const std::optional<std::string>& input) {
    StartedChild started;
    const auto args = SplitCommandLine(commandLine);
    started.program = args.empty() ? std::string{} : args.front();

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
    if (!CreateOutputPipe(outRead, outWrite, inherit)) {
        started.systemError = GetLastError();
        return started;
    }
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
        started.systemError = GetLastError();
        Close(outRead);
        Close(outWrite);
        return started;
    }
    // The parent's ends stay with the parent; the input end never blocks the message loop.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD noWait = PIPE_NOWAIT;
    SetNamedPipeHandleState(inWrite, &noWait, nullptr, nullptr);

    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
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
    const BOOL created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    if (haveList) {
        DeleteProcThreadAttributeList(attributes);
    }
    Close(inRead);
    Close(outWrite);
    if (!created) {
        Close(outRead);
        Close(inWrite);
        started.failure = FailureOf(error);
        started.systemError = error;
        return started;
    }
    HANDLE job = JobFor(info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    started.child = std::make_unique<Win32Child>(info.hProcess, job, outRead, inWrite,
                                                 input.value_or(std::string{}));
    return started;
}

void Win32ProcessStarter::OemToAnsi(char* chunk) {
    OemToCharA(chunk, chunk);
}

}  // namespace ddns
