// Processes, the message pump and the error box, as the core reaches them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace ddns {

// A started child whose standard output goes into a pipe that the caller drains.
class ChildProcess {
public:
    enum class State { Running, Ended };

    virtual ~ChildProcess() = default;
    // Waits up to `timeoutMs` for the child to end, returning early when output is waiting.
    // A failed wait counts as the end. Hands over the input text meanwhile.
    virtual State WaitForEnd(int timeoutMs) = 0;
    // Takes up to `capacity` bytes that are already in the pipe, never waiting: 0 when none are
    // there or the pipe is at its end, -1 when reading failed.
    virtual long ReadAvailable(char* buffer, std::size_t capacity) = 0;
    // Ends the child and everything it started.
    virtual void Terminate() = 0;
    // How the child ended, once WaitForEnd has said so: its exit status, or -1 when it was
    // ended by a signal or the status cannot be known.
    virtual int ExitStatus() = 0;
};

// Why a command line could not be started.
enum class StartFailure { NotFound, NotExecutable, Refused };

// A started child, or why there is none.
struct StartedChild {
    std::unique_ptr<ChildProcess> child;
    StartFailure failure = StartFailure::Refused;
    std::string program;            // the command line's first token, for a message
    unsigned long systemError = 0;  // the system's own number for a refusal, when it gave one
};

// The platform's way of starting a command line hidden, with standard output into a pipe,
// standard input from `input` then end of input (or at end of input from the start) and
// standard error discarded.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // No child when the pipes cannot be made or the program cannot be started.
    virtual StartedChild Start(const std::string& commandLine,
                               const std::optional<std::string>& input) = 0;
    // Converts a NUL-terminated chunk of output in place from the OEM to the ANSI code page.
    virtual void OemToAnsi(char* chunk) = 0;
};

// Lets the user interface handle what is waiting, without waiting for more.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

// The modal message box of the error kind: title "Error", error icon, one OK button.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void ShowError(const std::string& message) = 0;
    // Closes the box ShowError has open, as OK would; called from inside its wait.
    virtual void CloseError() {}
};

}  // namespace ddns
