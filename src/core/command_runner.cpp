#include "core/command_runner.h"

#include <array>
#include <cstdint>

namespace ddns {
namespace {

constexpr int kPollMs = 100;
constexpr std::size_t kChunk = 2400;
// Bounds one round of draining so a child that writes without pause cannot starve the pump.
constexpr std::size_t kDrainPerRound = 1024 * 1024;

}  // namespace

std::string ProcessCommandRunner::RunCommand(const std::string& commandLine, bool showErrors,
                                             const std::optional<std::string>& input) {
    std::string collected;
    {
        auto child = starter_.Start(commandLine, input);
        if (!child) {
            return collected;
        }
        std::array<char, kChunk + 1> chunk{};
        bool readable = true;
        // Takes what is in the pipe, up to `limit` bytes; false once reading has failed.
        auto drain = [&](std::size_t limit) {
            for (std::size_t taken = 0; taken < limit;) {
                const long n = child->ReadAvailable(chunk.data(), kChunk);
                if (n <= 0) {
                    return n == 0;
                }
                const auto size = static_cast<std::size_t>(n);
                chunk[size] = '\0';
                starter_.OemToAnsi(chunk.data());
                collected.append(chunk.data(), size);
                taken += size;
            }
            return true;
        };

        const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
        while (true) {
            const auto state = child->WaitForEnd(kPollMs);
            pump_.ProcessMessages();
            readable = readable && drain(kDrainPerRound);
            if (state == ChildProcess::State::Ended) {
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                child->Terminate();
                break;
            }
        }
        if (readable) {
            drain(kDrainPerRound);  // what the pipe held when the child ended
        }
    }
    if (showErrors && collected.find("ERROR:") != std::string::npos) {
        box_.ShowError(collected);
    }
    return collected;
}

}  // namespace ddns
