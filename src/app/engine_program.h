// The engine's service and its channel's server, as both systems' engine programs hold them.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/engine.h"
#include "app/engine_service.h"

namespace ddns {

// Each is the other's peer: the service tells its faces through the server, the server hands
// their requests to the service and greets them with what it says. `where` is what the server
// needs besides (the store's folder of the Unix socket).
template <typename Server>
struct EngineProgram {
    template <typename... Where>
    EngineProgram(Engine& engine, std::function<void(const std::string&)> log, Where&&... where)
        : service(engine, server, std::move(log)),
          server(service, std::forward<Where>(where)..., [this] { return service.Greeting(); }) {}

    EngineService service;
    Server server;
};

}  // namespace ddns
