// The work of one cycle: the check and, when due, the update.
#include "core/cycle_work.h"

#include "core/delivery_target.h"

namespace ddns {

void ClassifyUpdate(const CommandResult& result, CycleOutcome& outcome) {
    using Kind = CycleOutcome::Kind;
    outcome.exitStatus = result.exitStatus;
    // The service's answer to a refused update carries this marker; one that could not finish
    // the update then (its DNS server was down, say) asks to be sent again.
    if (result.output.find("ERROR:") != std::string::npos) {
        outcome.kind = Kind::Refused;
        outcome.serviceText = result.output;
        outcome.tryAgain = result.output.find("try again") != std::string::npos;
        outcome.errorText = result.output;
        return;
    }
    // curl's --fail (in custom parameters) says the service answered with an HTTP error, and
    // keeps its words: a refusal all the same, not to be sent again at every tick.
    if (result.end == CommandResult::End::Exited && result.exitStatus == kCurlHttpError) {
        outcome.kind = Kind::Refused;
        outcome.serviceText = "HTTP error";
        outcome.errorText = kHttpErrorText;
        return;
    }
    outcome.kind = Kind::NotDelivered;
    switch (result.end) {
        case CommandResult::End::NotStarted:
            outcome.deliveryFailure = DeliveryFailure::NotStarted;
            outcome.errorText =
                StartFailureText(result.program, result.failure, result.systemError);
            return;
        case CommandResult::End::TimeLimit:
            outcome.deliveryFailure = DeliveryFailure::TimeLimit;
            return;
        case CommandResult::End::OutputLimit:
            outcome.deliveryFailure = DeliveryFailure::OutputLimit;
            return;
        case CommandResult::End::Exited:
            break;
    }
    if (!result.Succeeded()) {
        outcome.deliveryFailure = DeliveryFailure::ExitStatus;
        return;
    }
    outcome.kind = Kind::Updated;
}

std::optional<std::string> ServiceNamedHost(const std::string& output) {
    if (!output.starts_with("OK ")) {
        return std::nullopt;
    }
    const std::size_t end = output.find_first_of(" \r\n", 3);
    std::string name = output.substr(3, end == std::string::npos ? end : end - 3);
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (name.find('.') == std::string::npos ||
        name.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") !=
            std::string::npos) {
        return std::nullopt;
    }
    return name;
}

CycleOutcome CycleWork::Run(const std::function<bool()>& stopped) {
    CycleOutcome outcome;
    if (gate_ && !gate_->Enter(*gateWait_)) {
        return outcome;  // the program ends while another sends
    }
    struct Leave {
        CycleGate* gate;
        ~Leave() {
            if (gate)
                gate->Leave();
        }
    } leave{gate_};
    std::string script;
    if (config_.chkCustomIPScript) {
        script = config_.edtCustomIpScript;
    }

    AddressReport report = check_.Check(script);
    const std::string& address = report.address;
    outcome.address = report.seen;
    outcome.address6 = report.seen6;
    outcome.ipv6Missing = report.missing6;
    outcome.scriptErrorText = report.scriptErrorText;
    outcome.checkFailure = report.failure;
    if (stopped()) {
        return outcome;  // nothing stored: the change is found again at the next start
    }
    using Kind = CycleOutcome::Kind;
    bool repair = false;
    if (!config_.chkOverride && address.empty() && report.address6.empty() &&
        !report.targetChanged) {
        outcome.kind = report.noAccount                       ? Kind::NothingToDo
                       : report.failure != CheckFailure::None ? Kind::CheckFailed
                                                              : Kind::Unchanged;
        if (outcome.kind != Kind::Unchanged) {
            return outcome;
        }
        outcome.upstreamNat = UpstreamNatOf(report.seen, false);
        if (!zone_) {
            return outcome;
        }
        // The address did not change, but the record may have: one that another changed is
        // sent again, once; a refusal is not asked again.
        outcome.dns = Verified(report.seen, report.seen6);
        if (outcome.dns.state == DnsState::Drift && refused_) {
            outcome.dns.state = DnsState::Refused;
        }
        repair = outcome.dns.state == DnsState::Drift;
        if (!repair) {
            return outcome;
        }
    }
    config_.chkOverride = false;
    // What is posted is read now, after the check's wait: a Save made meanwhile is what the
    // user asked to send.
    std::string host = config_.rbDefaultHostname ? config_.edtHostname : "-";
    const std::string custom = config_.edtCustomCommand;
    place_.SetCurrentDirectory(place_.ExecutableFolder());
    // An update holds the addresses as they are for a new target, and with IPv6 ticked both
    // known addresses, whichever of them changed.
    const std::string& ipv4 =
        (config_.ipv6 || report.targetChanged || repair) && address.empty() ? report.seen : address;
    if (config_.chkCustomIPScript) {
        host += "&IP=" + ipv4;
    }
    if (config_.ipv6 && !report.seen6.empty()) {
        host += "&IP6=" + report.seen6;
    }
    const UpdateCommand command = builder_.BuildUpdateCommand(config_, config_.CurrentPostMode(),
                                                              host, ipv4, custom, report.seen6);
    // The target is the one sent, which a Save during the check may have changed.
    if (std::string sent = DeliveryTarget(config_); sent != report.target) {
        report.target = std::move(sent);
        report.targetChanged = true;
    }
    const std::string sentUser = config_.FUsername;
    const std::string sentPassword = config_.FPassword;
    const CommandResult result = runner_.Run(command.commandLine, command.input);
    ClassifyUpdate(result, outcome);
    // Stored only once delivered: the next attempt finds an undelivered change again. A service
    // that refused is not asked again, since repeated refused updates get accounts blocked,
    // unless it asked to be.
    if (outcome.kind == CycleOutcome::Kind::Updated ||
        (outcome.kind == CycleOutcome::Kind::Refused && !outcome.tryAgain)) {
        // An account saved while this one was sent has not been: its Save forgot the target,
        // and it stays forgotten until that account is sent.
        if (config_.FUsername != sentUser || config_.FPassword != sentPassword) {
            report.targetChanged = false;
        }
        check_.StoreDelivered(report);
    }
    refused_ = outcome.kind == Kind::Refused || (refused_ && outcome.kind != Kind::Updated);
    if (outcome.kind == Kind::Updated) {
        outcome.upstreamNat = UpstreamNatOf(ipv4.empty() ? report.seen : ipv4, true);
        deliveredAt_ = std::chrono::steady_clock::now();
        if (auto named = ServiceNamedHost(result.output)) {
            named_ = {std::move(*named), report.target};
        }
        if (zone_ && !repair) {  // a repair's outcome tells its cause
            outcome.dns = Verified(ipv4.empty() ? report.seen : ipv4, report.seen6);
        }
    }
    return outcome;
}

DnsVerdict CycleWork::Verified(const std::string& ipv4, const std::string& ipv6) {
    // The name the service said it changed for this target, else the host field's.
    const auto name = named_ && named_->second == DeliveryTarget(config_)
                          ? std::optional(named_->first)
                          : VerifiedName(config_);
    const bool withIpv6 = config_.ipv6 && !ipv6.empty();
    if (!name || (ipv4.empty() && !withIpv6)) {
        return {DnsState::NotVerified, {}};
    }
    const ZoneServers::Look look = zone_->Ask(*name, withIpv6, *zoneWait_);
    if (!look.zoneFound) {
        return {DnsState::NotVerified, {}};
    }
    // Before the first delivery of this run, the secondaries have had all the time they need.
    const auto since = deliveredAt_ ? std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now() - *deliveredAt_)
                                    : std::chrono::seconds::max();
    DnsVerdict verdict =
        ipv4.empty() ? DnsVerdict{DnsState::InDns, {}} : Judge(look.a, ipv4, since);
    if (withIpv6) {
        verdict = Worse(verdict, Judge(look.aaaa, ipv6, since));
    }
    return verdict;
}

std::string CycleWork::UpstreamNatOf(const std::string& published, bool delivered) {
    if (!gateway_ || published.empty()) {
        return {};
    }
    if (delivered || !gatewaySaid_) {
        gatewaySaid_ = gateway_->External(*gatewayWait_);
    }
    return UpstreamNat(*gatewaySaid_, published);
}

}  // namespace ddns
