#!/usr/bin/env bash
# Two test users for the administrator-rights tests: an administrator (member of the admin group,
# "sudo" unless MDWK_ADMIN_GROUP says otherwise) and a plain user, each with a random password
# that only this run knows. Their names are unique per run, so that runs side by side do not
# meet. Exports MDWK_TEST_ADMIN_USER, MDWK_TEST_ADMIN_PASSWORD, MDWK_TEST_PLAIN_USER and
# MDWK_TEST_PLAIN_PASSWORD. PAM checks them through the service "mendwick" (installed from
# platform/auth/pam.d when the machine has none; without it PAM uses the service "other").
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
state=$MDWK_SERVICES_DIR/test-users
group=${MDWK_ADMIN_GROUP:-sudo}

# cannot REASON: without the users the tests of administrator rights skip, except in CI, which
# runs every test: there the start fails.
cannot() {
    if [ -n "${CI:-}" ] && [ "${CI:-}" != false ] && [ "${CI:-}" != 0 ]; then
        echo "test-users: $1; CI runs every test, so this fails" >&2
        exit 1
    fi
    echo "test-users: $1; tests of administrator rights will skip" >&2
    exit 0
}

start() {
    [ "$(id -u)" -eq 0 ] || cannot "needs root to create users"
    # The user tools live in the system folders, which a plain PATH may lack.
    PATH=$PATH:/usr/sbin:/sbin
    for tool in useradd userdel chpasswd getent groupadd; do
        command -v "$tool" >/dev/null || cannot "$tool is missing"
    done
    : >"$state"
    if ! getent group "$group" >/dev/null; then
        groupadd --system "$group"
        echo "group $group" >>"$state"
    fi
    if [ ! -e /etc/pam.d/mendwick ]; then
        install -m 0644 "$top/platform/auth/pam.d/mendwick" /etc/pam.d/mendwick
        echo "pam /etc/pam.d/mendwick" >>"$state"
    fi

    local suffix admin plain admin_password plain_password
    suffix=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
    admin=mdwka$suffix
    plain=mdwkp$suffix
    admin_password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    plain_password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')

    useradd --create-home --shell /usr/sbin/nologin --groups "$group" "$admin"
    echo "user $admin" >>"$state"
    useradd --create-home --shell /usr/sbin/nologin "$plain"
    echo "user $plain" >>"$state"
    printf '%s:%s\n%s:%s\n' "$admin" "$admin_password" "$plain" "$plain_password" | chpasswd

    chmod 600 "$MDWK_SERVICES_ENV"
    {
        echo "export MDWK_TEST_ADMIN_USER=$admin"
        echo "export MDWK_TEST_ADMIN_PASSWORD=$admin_password"
        echo "export MDWK_TEST_PLAIN_USER=$plain"
        echo "export MDWK_TEST_PLAIN_PASSWORD=$plain_password"
    } >>"$MDWK_SERVICES_ENV"
    echo "test-users: $admin (in $group) and $plain"
}

stop() {
    [ -f "$state" ] || return 0
    PATH=$PATH:/usr/sbin:/sbin
    # Undo in reverse order what start recorded.
    tac "$state" | while read -r kind name; do
        case "$kind" in
            user) userdel --remove "$name" 2>/dev/null || userdel --force --remove "$name" 2>/dev/null || true ;;
            group) groupdel "$name" 2>/dev/null || true ;;
            pam) rm -f "$name" ;;
        esac
    done
    rm -f "$state"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
