# Sourced, inside a network and mount namespace of the test's own (needs bind.sh and `work`): the
# zone dyn.test as a client verifies it, with two servers its NS records name at documentation
# addresses, and the namespace's resolver bound over /etc/resolv.conf:
# - ns1, 192.0.2.53, the primary, which also takes TSIG-signed updates and answers as the
#   resolver on 127.0.0.1 (key $work/primary/tsig.key);
# - ns2, 192.0.2.54, a secondary with no NOTIFY: it catches up only when it starts again.
# home.dyn.test starts at 192.0.2.99. Queries are logged.
#   start_verify_zone              both servers, and the resolver
#   start_secondary                (again) the secondary, with a fresh copy
#   shows SERVER                   the address SERVER holds for home.dyn.test
#   serial                         the zone's serial at the primary

verify_zone_options() {  # verify_zone_options FOLDER ADDRESSES
    printf '%s\n' "options { directory \"$1\"; pid-file \"$1/named.pid\";" \
        "session-keyfile \"$1/session.key\"; managed-keys-directory \"$1\";" \
        "listen-on port 53 { $2 }; listen-on-v6 { none; }; recursion no;" \
        'dnssec-validation no; querylog yes; notify no; };' 'controls { };'
}

start_verify_zone() {
    ip addr add 192.0.2.53/32 dev lo && ip addr add 192.0.2.54/32 dev lo || return 1
    printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
    mount --bind "$work/resolv.conf" /etc/resolv.conf || return 1
    mkdir -p "$work/primary" "$work/secondary"
    tsig-keygen -a hmac-sha256 ddns-key >"$work/primary/tsig.key"
    printf '%s\n' '$TTL 60' '@ SOA ns1.dyn.test. hostmaster.dyn.test. 1 3600 600 86400 60' \
        '@ NS ns1.dyn.test.' '@ NS ns2.dyn.test.' 'ns1 A 192.0.2.53' 'ns2 A 192.0.2.54' \
        'home A 192.0.2.99' >"$work/primary/dyn.test.zone"
    {
        verify_zone_options "$work/primary" '127.0.0.1; 192.0.2.53;'
        printf '%s\n' "include \"$work/primary/tsig.key\";" \
            "zone \"dyn.test\" { type primary; file \"$work/primary/dyn.test.zone\";" \
            '    update-policy { grant ddns-key zonesub A AAAA TXT; }; allow-transfer { any; }; };'
    } >"$work/primary/named.conf"
    {
        verify_zone_options "$work/secondary" '192.0.2.54;'
        printf '%s\n' 'zone "dyn.test" { type secondary; primaries { 192.0.2.53; };' \
            "    file \"$work/secondary/dyn.test.copy\"; };"
    } >"$work/secondary/named.conf"
    start_named "$work/primary" 53 && start_secondary
}

start_secondary() {
    rm -f "$work/secondary/dyn.test.copy"
    start_named "$work/secondary" 53 &&
        wait_until 10 sh -c "dig +short +norecurse @192.0.2.54 dyn.test SOA | grep -q ns1"
}

shows() { dig +short +norecurse +time=1 +tries=1 @"$1" home.dyn.test A; }
serial() { dig +short @127.0.0.1 dyn.test SOA | cut -d' ' -f3; }
