// A Save the engine takes from this user only with an administrator's approval: the program
// started again, approved, hands it over.
#include "platform/win32/approved_save.h"

#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>

#include <chrono>
#include <utility>
#include <vector>

#include "core/engine_messages.h"
#include "core/settings_message.h"
#include "platform/win32/engine_pipe_client.h"

namespace ddns {
namespace {

// Carries one Save across two processes over a private named pipe. SaveWithApproval, in the asking
// program, creates the pipe, starts the approved program with the pipe's name and sends the
// settings; RunApprovedSave, in that program, reads them, hands them to the engine and writes the
// engine's answer back. The asking side uses overlapped calls, so each wait also ends at a shared
// deadline or when the other program exits, while the approved side uses plain blocking calls. In
// an answer, an empty optional means stored and a text says why not.
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\varkel-ddns-save-";
constexpr std::size_t kNameBytes = 16;  // random, as hex: the pipe's name cannot be foreseen
// The approved program starts, is welcomed by the engine and waits for its answer.
constexpr auto kStepWait = std::chrono::seconds(30);
using Deadline = std::chrono::steady_clock::time_point;

// Closes its handle once, at the end of the scope. Both null and INVALID_HANDLE_VALUE count as no
// handle, because CreateEventA reports failure with the first and the pipe and file calls with the
// second.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid())
            CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Each byte becomes two digits, high half first: 0xa7 adds "a7", so 16 bytes give 32 digits. Here
// nullopt means failure, unlike in the answers to a Save.
std::optional<std::string> NewPipeName() {
    unsigned char bytes[kNameBytes];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return std::nullopt;
    }
    std::string name(kPipePrefix);
    for (const unsigned char byte : bytes) {
        name += "0123456789abcdef"[byte >> 4];
        name += "0123456789abcdef"[byte & 15];
    }
    return name;
}

// Accepts exactly the shape NewPipeName produces, the prefix and 32 lowercase hex digits, so that
// RunApprovedSave turns down any other path before opening it.
bool IsPipeName(const std::string& name) {
    return name.size() == kPipePrefix.size() + 2 * kNameBytes && name.starts_with(kPipePrefix) &&
           name.find_first_not_of("0123456789abcdef", kPipePrefix.size()) == std::string::npos;
}

std::optional<std::string> OwnUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(256);
    DWORD size = 0;
    std::optional<std::string> sid;
    char* text = nullptr;
    // The SID that TokenUser yields lies inside buffer, so it is turned into text while the buffer
    // still lives.
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// One instance, first of its name, for this user and the administrators (whom an approval
// makes of the program, whoever gave it), read and write only.
HANDLE CreatePrivatePipe(const std::string& name) {
    const auto sid = OwnUserSid();
    if (!sid) {
        return INVALID_HANDLE_VALUE;
    }
    // P keeps inherited entries out, which leaves just the two listed: this user's SID and BA, the
    // built-in Administrators group.
    const std::string access = "D:P(A;;0x12019b;;;" + *sid + ")(A;;0x12019b;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const HANDLE pipe = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
        0, &attributes);
    LocalFree(descriptor);
    return pipe;
}

// The face's end of the pipe, whose other end is the approved program `step` only.
class StepPipe {
public:
    // Borrows the three handles, which must outlive it. The single event serves every operation,
    // so only one may be in flight at a time.
    StepPipe(HANDLE pipe, HANDLE event, HANDLE step, Deadline until)
        : pipe_(pipe), event_(event), step_(step), until_(until) {}

    bool Connect() {
        OVERLAPPED op = Fresh();
        if (!ConnectNamedPipe(pipe_, &op)) {
            const DWORD error = GetLastError();
            DWORD ignored = 0;
            // ERROR_PIPE_CONNECTED means the program opened the pipe before this call: that is
            // already a connection, with nothing left to wait for.
            if (error != ERROR_PIPE_CONNECTED &&
                (error != ERROR_IO_PENDING || !Finish(op, ignored))) {
                return false;
            }
        }
        ULONG client = 0;
        // The pipe's rights admit other processes of this user and of administrators, so the
        // client must also be the very process that was started.
        return GetNamedPipeClientProcessId(pipe_, &client) && client == GetProcessId(step_);
    }

    bool Write(const std::string& bytes) {
        OVERLAPPED op = Fresh();
        DWORD written = 0;
        return Started(WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                                 &op)) &&
               Finish(op, written) && written == bytes.size();
    }

    // Some bytes into `buffer`; false at the end, on a failure or past the deadline.
    bool Read(char* buffer, DWORD size, DWORD& got) {
        OVERLAPPED op = Fresh();
        return Started(ReadFile(pipe_, buffer, size, nullptr, &op)) && Finish(op, got) && got > 0;
    }

private:
    OVERLAPPED Fresh() {
        // The event is manual-reset, so a signal left by the previous operation would end the next
        // wait too early.
        ResetEvent(event_);
        OVERLAPPED op{};
        op.hEvent = event_;
        return op;
    }
    static bool Started(BOOL done) { return done || GetLastError() == ERROR_IO_PENDING; }
    // Waits for `op` while the approved program runs, until the deadline.
    bool Finish(OVERLAPPED& op, DWORD& got) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until_ - std::chrono::steady_clock::now());
        // With both signalled the lower index wins, so an operation that completed just as the
        // program exited still counts.
        const HANDLE waits[] = {event_, step_};
        if (left.count() <= 0 ||
            WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(left.count())) !=
                WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &op);
            // Waits for the cancelled operation to end: op and the data buffer belong to the
            // callers, and the system may write to them until then.
            GetOverlappedResult(pipe_, &op, &got, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe_, &op, &got, FALSE);
    }

    HANDLE pipe_;
    HANDLE event_;
    HANDLE step_;
    Deadline until_;
};

// Hands `request` to the approved program and takes its answer; false when none came.
bool Converse(StepPipe& pipe, const std::string& request, std::optional<std::string>& answer) {
    if (!pipe.Connect() || !pipe.Write(request)) {
        return false;
    }
    // A byte pipe keeps no message boundaries, so one reader is fed piece by piece until the saved
    // answer turns up.
    EngineBlockReader reader;
    std::vector<CycleOutcome> outcomes;  // the engine's, which reach the face anyway
    char buffer[4096];
    DWORD got = 0;
    while (pipe.Read(buffer, sizeof buffer, got)) {
        std::vector<EngineBlock> blocks;
        if (!reader.Add(std::string_view(buffer, got), blocks)) {
            return false;
        }
        if (TakeSavedAnswer(blocks, outcomes, answer)) {
            return true;
        }
    }
    return false;
}

// The settings request the face sends, read whole; false for anything else.
bool ReadRequest(HANDLE pipe, SettingsValues& values, bool& forced) {
    EngineRequestReader reader;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        auto read = reader.Add(std::string_view(buffer, got), true);
        // Unequal counts mean that something other than a settings request was asked as well.
        if (read.refusal || read.asked.size() != read.settings.size()) {
            return false;  // not the one settings request a face sends
        }
        if (!read.settings.empty()) {
            values = std::move(read.settings.front());
            forced = read.asked.front() == EngineRequest::SettingsForced;
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> SaveWithApproval(HWND owner, const std::string& program,
                                            const ClientConfig& config, bool forced) {
    const auto name = NewPipeName();
    if (!name) {
        return kApprovedSaveNotStarted;
    }
    // The pipe must exist before the program starts, because RunApprovedSave opens it once and
    // does not retry.
    OwnedHandle pipe(CreatePrivatePipe(*name));
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!pipe.valid() || !event.valid()) {
        return kApprovedSaveNotStarted;
    }
    const std::string parameters = std::string(kApprovedSaveOption) + " " + *name;
    SHELLEXECUTEINFOA run{};
    run.cbSize = sizeof run;
    // NOCLOSEPROCESS returns the process handle, which StepPipe needs to check the client and to
    // notice its exit.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.hwnd = owner;
    run.lpVerb = "runas";  // the system's prompt, on its own desktop
    run.lpFile = program.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!ShellExecuteExA(&run)) {
        return GetLastError() == ERROR_CANCELLED ? kApprovalDeclined : kApprovedSaveNotStarted;
    }
    OwnedHandle step(run.hProcess);
    if (!step.valid()) {
        return kApprovedSaveNotStarted;
    }
    // The 30 seconds start once the launch has returned, so time spent at the system's prompt is
    // not counted. They cover the whole exchange, not each step.
    StepPipe channel(pipe.get(), event.get(), step.get(),
                     std::chrono::steady_clock::now() + kStepWait);
    std::optional<std::string> answer;
    if (!Converse(channel, EncodeSettingsRequest(config, forced), answer)) {
        return kApprovedSaveSilent;
    }
    return answer;
}

int RunApprovedSave(const std::string& name) {
    if (!IsPipeName(name)) {
        return 2;
    }
    // Identification level lets the pipe's server learn who this client is but not act with its
    // approved rights.
    OwnedHandle pipe(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                 nullptr));
    if (!pipe.valid()) {
        return 2;
    }
    SettingsValues values;
    bool forced = false;
    ClientConfig config;
    if (!ReadRequest(pipe.get(), values, forced) || !ApplySettingsValues(values, config)) {
        return 2;  // the face hears nothing, and says so
    }
    EnginePipeClient engine;
    // Stands as the answer when the connection fails, so the asking program is told the reason
    // instead of waiting for one.
    std::optional<std::string> answer = kEngineDidNotAnswer;
    if (engine.Connect()) {
        answer = engine.HandSettings(config, forced);
    }
    const std::string out = EncodeSavedAnswer(answer);
    DWORD written = 0;
    // The flush returns only after the other end has read the answer, so the process does not exit
    // with it still unread.
    if (!WriteFile(pipe.get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr) ||
        !FlushFileBuffers(pipe.get())) {
        return 2;
    }
    // 1 means the answer was delivered but was a refusal; 2, above, means the exchange itself
    // failed.
    return answer ? 1 : 0;
}

}  // namespace ddns
