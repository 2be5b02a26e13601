/*
 * Works out which user a started program should run as. current() reads the real environment and
 * effective uid and passes them to resolve(). resolve() keeps a non-root caller as itself; for
 * root it takes the invoking user from SUDO_UID/SUDO_GID or PKEXEC_UID. parseId vets those ids,
 * and completeFromAccount adds name, home, primary group and supplementary groups from the account
 * database.
 */
#include "app/platform/DesktopUser.h"

#include <charconv>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace r88app::platform {

DesktopIdentity DesktopUser::current() {
    const Environment env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    return resolve(::geteuid(), env);
}

DesktopIdentity DesktopUser::resolve(uid_t effectiveUid, const Environment& env) {
    DesktopIdentity identity;
    // Not root: mode Self with our own effective uid and gid, and the environment is not
    // consulted.
    if (effectiveUid != 0) {
        identity.mode = DesktopIdentity::Mode::Self;
        identity.uid = effectiveUid;
        identity.gid = ::getegid();
        return identity;
    }
    // SUDO_UID comes first, and SUDO_GID is read only alongside it. PKEXEC_UID carries no group,
    // so the group then comes from the account.
    std::optional<uid_t> uid = parseId(env("SUDO_UID"));
    std::optional<uid_t> gid;
    if (uid) {
        gid = parseId(env("SUDO_GID"));
    } else {
        uid = parseId(env("PKEXEC_UID"));
    }
    // Root invoking sudo is still root: nobody to hand the program to.
    if (!uid || *uid == 0) return identity;
    identity.mode = DesktopIdentity::Mode::Switch;
    identity.uid = *uid;
    // With no SUDO_GID this leaves 0, and completeFromAccount replaces it with the account's
    // primary group.
    identity.gid = gid.value_or(0);
    completeFromAccount(identity, gid.has_value());
    // For example, PKEXEC_UID=1000 with no account entry keeps gid 0, so the mode becomes Unknown.
    if (identity.gid == 0) identity.mode = DesktopIdentity::Mode::Unknown;  // never keep root's group
    return identity;
}

std::optional<uid_t> DesktopUser::parseId(const std::optional<std::string>& text) {
    // An unset or empty variable gives no id.
    if (!text || text->empty()) return std::nullopt;
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Rejects trailing text such as "1000x", a leading sign, and values too large for unsigned
    // long.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    const auto id = static_cast<uid_t>(value);
    // Rejects values that change when narrowed to uid_t, and the value (uid_t)-1.
    if (static_cast<unsigned long>(id) != value || id == static_cast<uid_t>(-1)) return std::nullopt;
    return id;
}

void DesktopUser::completeFromAccount(DesktopIdentity& identity, bool gidKnown) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it gives no size; 16384 bytes are used then.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // Without an account entry the group list holds only the known gid, and name and home stay
    // empty.
    if (::getpwuid_r(identity.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        identity.groups = {identity.gid};
        return;
    }
    // A gid taken from SUDO_GID is kept over the account's primary group.
    if (!gidKnown) identity.gid = found->pw_gid;
    identity.name = found->pw_name;
    identity.home = found->pw_dir;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // getgrouplist returns -1 when the array is too small and sets count to the number needed. The
    // loop grows the array to that plus 32 and tries again.
    while (::getgrouplist(found->pw_name, identity.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 32);
        count = static_cast<int>(groups.size());
    }
    // Trims the array to the count actually written.
    groups.resize(static_cast<std::size_t>(count));
    identity.groups = std::move(groups);
}

}  // namespace r88app::platform
