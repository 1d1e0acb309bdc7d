// The engine's named pipe for its faces, with the channel's bounds.
#include "platform/win32/engine_pipe_server.h"

#include <sddl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/engine_messages.h"
#include "core/save_right.h"

namespace ddns {
namespace {

// Local interactive users may read and write, but not make an instance of their own
// (FILE_CREATE_PIPE_INSTANCE): read, write data, attributes and extended attributes; the system,
// administrators and the engine's account have full access; nobody else has any.
constexpr const char* kPipeAccess = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;LS)(A;;0x12019b;;;IU)";

bool IsAccount(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// The client's account and what its token says of its right to the settings.
bool Identify(HANDLE pipe, std::string& user, TokenFacts& facts) {
    if (!ImpersonateNamedPipeClient(pipe)) {
        return false;
    }
    HANDLE token = nullptr;
    const bool opened =
        OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token);
    RevertToSelf();
    if (!opened) {
        return false;
    }
    std::vector<unsigned char> buffer(256);
    DWORD size = 0;
    bool known = false;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        char* text = nullptr;
        if (ConvertSidToStringSidA(sid, &text)) {
            user = text;
            LocalFree(text);
            known = true;
        }
        facts.localSystem = IsAccount(sid, WinLocalSystemSid);
        facts.localService = IsAccount(sid, WinLocalServiceSid);
    }
    TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
    DWORD elevationSize = 0;
    facts.filteredAdministrator = GetTokenInformation(token, TokenElevationType, &elevation,
                                                      sizeof elevation, &elevationSize) &&
                                  elevation == TokenElevationTypeLimited;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &administrators)) {
        // An impersonation token is what CheckTokenMembership takes.
        HANDLE impersonation = nullptr;
        if (DuplicateToken(token, SecurityIdentification, &impersonation)) {
            CheckTokenMembership(impersonation, administrators, &member);
            CloseHandle(impersonation);
        }
        FreeSid(administrators);
    }
    facts.administrator = member != FALSE;
    CloseHandle(token);
    return known;
}

}  // namespace

EnginePipeServer::EnginePipeServer(EngineRequests& requests, std::function<std::string()> greeting)
    : requests_(requests),
      greeting_(std::move(greeting)),
      event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

EnginePipeServer::~EnginePipeServer() {
    for (Client& client : clients_) {
        Close(client);
    }
    if (listening_ != INVALID_HANDLE_VALUE) {
        CancelIo(listening_);
        CloseHandle(listening_);
    }
    if (event_) {
        CloseHandle(event_);
    }
}

std::optional<std::string> EnginePipeServer::Listen() {
    // The first instance must be this engine's: a pipe of that name made by another program
    // would otherwise get the faces' requests.
    if (!event_ || !OpenInstance(FILE_FLAG_FIRST_PIPE_INSTANCE)) {
        return "cannot open the pipe " + std::string(kEnginePipeName) + " (error " +
               std::to_string(GetLastError()) + ")";
    }
    return std::nullopt;
}

bool EnginePipeServer::OpenInstance(DWORD flags) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kPipeAccess, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    listening_ = CreateNamedPipeA(
        kEnginePipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &attributes);
    LocalFree(descriptor);
    if (listening_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    connectOp_ = {};
    connectOp_.hEvent = event_;
    connectPending_ = false;
    if (ConnectNamedPipe(listening_, &connectOp_)) {
        SetEvent(event_);  // connected already: taken at the next Serve
        connectPending_ = true;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        connectPending_ = true;
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
        SetEvent(event_);
        connectPending_ = true;
    }
    return true;
}

void EnginePipeServer::Serve() {
    ResetEvent(event_);
    for (Client& client : clients_) {
        if (client.closing && !client.writePending && client.out.empty()) {
            client.gone = true;  // its refusal was written
        }
        if (client.gone) {
            continue;
        }
        DWORD got = 0;
        if (client.writePending) {
            if (GetOverlappedResult(client.pipe, &client.writeOp, &got, FALSE)) {
                client.writePending = false;
                client.writing.clear();
                StartWrite(client);
            } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
                client.gone = true;
                continue;
            }
        }
        if (client.reading) {
            if (GetOverlappedResult(client.pipe, &client.readOp, &got, FALSE)) {
                client.reading = false;
                TakeRead(client, got);
                // Read on while closing too: what a client still sends is thrown away, so that
                // its writes end and it can read why it is let go.
                StartRead(client);
            } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
                client.gone = true;
            }
        }
    }
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->gone) {
            Close(*it);
            if (it->handedEdits) {
                requests_.EditsWithdrawn();
            }
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    // After the clients: one that has just gone no longer counts against its user.
    DWORD ignored = 0;
    if (connectPending_ && listening_ != INVALID_HANDLE_VALUE) {
        const bool done = GetOverlappedResult(listening_, &connectOp_, &ignored, FALSE) ||
                          GetLastError() == ERROR_PIPE_CONNECTED;
        if (done) {
            const HANDLE pipe = std::exchange(listening_, INVALID_HANDLE_VALUE);
            Welcome(pipe);
            OpenInstance();
        } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
            CloseHandle(std::exchange(listening_, INVALID_HANDLE_VALUE));
            OpenInstance();
        }
    }
    // Last, with no client in hand: a cycle serves the pipe while it waits.
    ForwardRequests(std::exchange(asked_, {}), requests_);
}

void EnginePipeServer::Welcome(HANDLE pipe) {
    std::string user;
    TokenFacts facts;
    const bool known = Identify(pipe, user, facts);
    const auto mine = std::count_if(clients_.begin(), clients_.end(),
                                    [&](const Client& c) { return c.user == user; });
    clients_.emplace_back();
    Client& client = clients_.back();
    client.pipe = pipe;
    client.user = user;
    client.saveRight = SaveRightOf(facts);
    client.maySave = client.saveRight == SaveRight::May;
    client.readOp.hEvent = event_;
    client.writeOp.hEvent = event_;
    if (!known) {
        Refuse(client, "the client cannot be identified");
        return;
    }
    if (clients_.size() > limits_.connections ||
        static_cast<std::size_t>(mine) >= limits_.connectionsPerUser) {
        Refuse(client, "too many connections");
        return;
    }
    client.out = EncodeWelcome(client.maySave) + greeting_();
    StartWrite(client);
    StartRead(client);
}

void EnginePipeServer::StartRead(Client& client) {
    if (client.gone || client.reading) {
        return;
    }
    if (ReadFile(client.pipe, client.readBuffer, sizeof(client.readBuffer), nullptr,
                 &client.readOp) ||
        GetLastError() == ERROR_IO_PENDING) {
        client.reading = true;  // a read done at once signals the event all the same
    } else {
        client.gone = true;
    }
}

void EnginePipeServer::StartWrite(Client& client) {
    if (client.gone || client.writePending || client.out.empty()) {
        return;
    }
    client.writing = std::move(client.out);
    client.out.clear();
    if (WriteFile(client.pipe, client.writing.data(), static_cast<DWORD>(client.writing.size()),
                  nullptr, &client.writeOp) ||
        GetLastError() == ERROR_IO_PENDING) {
        client.writePending = true;
    } else {
        client.gone = true;
    }
}

void EnginePipeServer::TakeRead(Client& client, DWORD got) {
    if (got == 0 || client.closing) {
        return;
    }
    auto read = client.requests.Add(std::string_view(client.readBuffer, got), client.maySave);
    if (read.refusal) {
        Refuse(client, *read.refusal);
        return;
    }
    client.handedEdits =
        client.handedEdits || std::ranges::count(read.asked, EngineRequest::Edits) > 0;
    client.out += HandValues(
        read, client.maySave, [&] { return SaveRefusalText(client.saveRight); }, requests_);
    StartWrite(client);
    asked_.insert(asked_.end(), read.asked.begin(), read.asked.end());
    if (!client.requests.LineBegun()) {
        client.lineBegun.reset();
    } else if (!client.lineBegun) {
        client.lineBegun = std::chrono::steady_clock::now();
    }
}

void EnginePipeServer::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (Client& client : clients_) {
        if (client.closing && now - client.closingSince > limits_.requestDeadline) {
            client.gone = true;
        } else if (!client.closing && client.lineBegun &&
                   now - *client.lineBegun > limits_.requestDeadline) {
            Refuse(client, "request too slow");
        }
    }
    if (listening_ == INVALID_HANDLE_VALUE) {
        OpenInstance();  // none could be made at the last connection: the next client waits
    }
    SetEvent(event_);  // the refused are let go at the next Serve
}

bool EnginePipeServer::SweepDue() const {
    return listening_ == INVALID_HANDLE_VALUE ||
           std::any_of(clients_.begin(), clients_.end(), [](const Client& client) {
               return client.closing || client.lineBegun.has_value();
           });
}

void EnginePipeServer::Publish(const std::string& block) {
    for (Client& client : clients_) {
        if (client.gone || client.closing) {
            continue;
        }
        if (client.out.size() + client.writing.size() + block.size() > limits_.queuedBytes) {
            client.gone = true;  // it does not read what it asked to watch
            continue;
        }
        client.out += block;
        StartWrite(client);
    }
    SetEvent(event_);
}

void EnginePipeServer::Refuse(Client& client, const std::string& reason) {
    // The reason is its last block; it is let go once that is written, or at the deadline.
    client.out += EncodeError(reason);
    client.closing = true;
    client.closingSince = std::chrono::steady_clock::now();
    client.lineBegun.reset();
    StartWrite(client);
    SetEvent(event_);
}

void EnginePipeServer::Close(Client& client) {
    if (client.pipe != INVALID_HANDLE_VALUE) {
        CancelIoEx(client.pipe, nullptr);
        DWORD ignored = 0;
        if (client.reading)
            GetOverlappedResult(client.pipe, &client.readOp, &ignored, TRUE);
        if (client.writePending)
            GetOverlappedResult(client.pipe, &client.writeOp, &ignored, TRUE);
        // Closed, not disconnected: the client can still read what was written, its refusal.
        CloseHandle(client.pipe);
        client.pipe = INVALID_HANDLE_VALUE;
    }
}

}  // namespace ddns
