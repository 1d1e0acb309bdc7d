// How many connections the service holds, in all and per client address.
#include "lib/connection_limits.h"

#include <algorithm>

#include "lib/metrics.h"

namespace ddns::server {

bool ConnectionLimits::AdmitSource(const std::string& peer) {
    if (exempt_.Contains(peer))
        return true;
    int& count = perSourceOpen_[SourceOf(peer)];
    if (count >= perSource_)
        return false;  // its entry holds a count of at least one, so it stays
    ++count;
    return true;
}

void ConnectionLimits::ReleaseSource(const std::string& peer) {
    if (exempt_.Contains(peer))
        return;
    auto it = perSourceOpen_.find(SourceOf(peer));
    if (it != perSourceOpen_.end() && --it->second <= 0)
        perSourceOpen_.erase(it);
}

bool ConnectionLimits::Admit(const std::string& peer) {
    if (open_ >= static_cast<std::size_t>(most_) || !AdmitSource(peer))
        return false;
    ++open_;
    mostOpen_ = std::max(mostOpen_, open_);
    if (metrics_)
        metrics_->ConnectionOpened();
    // Connections run short: the ones that only wait for a next request make room.
    if (Busy()) {
        while (!idle_.empty())
            idle_.front()->LetGo();  // which leaves the list
    }
    return true;
}

void ConnectionLimits::Release(const std::string& peer) {
    --open_;
    if (metrics_)
        metrics_->ConnectionClosed();
    ReleaseSource(peer);
}

}  // namespace ddns::server
