// The engine's service and its channel's server, as both systems' engine programs hold them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "app/engine.h"
#include "app/engine_service.h"
#include "app/loop_timer.h"

namespace ddns {

// Each is the other's peer: the service tells its faces through the server, the server hands
// their requests to the service and greets them with what it says. `where` is what the server
// needs besides (the store's folder of the Unix socket). The server is swept only while that is
// due (a client's line begun, a client being let go): at rest the engine sleeps until its next
// cycle.
template <typename Server>
struct EngineProgram {
    template <typename... Where>
    EngineProgram(Engine& engine, std::function<void(const std::string&)> log, Where&&... where)
        : service(engine, server, std::move(log)),
          server(service, std::forward<Where>(where)..., [this] { return service.Greeting(); }) {}

    static constexpr std::chrono::seconds kSweepPeriod{1};

    // The loop's timer that sweeps the server.
    LoopTimer& sweep() { return sweep_; }
    // The server served a client: swept from now on while due.
    void Served() {
        if (server.SweepDue() && !sweep_.Left(LoopClock::now()))
            sweep_.Start(kSweepPeriod);
    }

    EngineService service;
    Server server;

private:
    LoopTimer sweep_{[this] {
        server.Sweep();
        if (!server.SweepDue())
            sweep_.Stop();
    }};
};

}  // namespace ddns
