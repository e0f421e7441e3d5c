#pragma once

#include <QByteArray>
#include <QString>

// Operator passwords as stored in 操作员.密码: Argon2id hashes. A value that is
// not a hash comes from a database written before hashing and is compared
// as plain text, the empty one included (the delivered administrator).
namespace core::passwords {

// The cost of one hash: two passes over 16 MiB took 47 ms (the fastest of
// fifteen) on the two-core machine the program is built and tested on.
// Raising either makes every stored hash ask to be made again at its next
// login (verify().needsRehash).
inline constexpr unsigned long long kOpsLimit = 2;
inline constexpr size_t kMemLimit = 16u << 20;

// The login takes letters A to Z without case and every other character as
// it is; the password change and the operator window want the old password
// exactly as it was set. So a stored value is the hash of the password with
// its letters in capitals, and, where that differs, a second hash of the
// password as set, after a space.
QString hash(const QString &plain);

bool isHashed(const QString &stored);

struct Verdict {
    bool ok = false;
    // Stored as plain text, or hashed at a cost other than today's: the
    // caller writes upgraded() in its place.
    bool needsRehash = false;
};
// The login's comparison.
Verdict verify(const QString &typed, const QString &stored);
// Every character as it was set.
bool verifyExact(const QString &typed, const QString &stored);
// The stored form to write after verify() gave needsRehash, empty when it
// cannot be made from what was typed (typed in another case than set).
QString upgraded(const QString &typed, const QString &stored);

// The login's rule for plain text: same length, A to Z without case.
bool plainMatches(const QString &typed, const QString &stored);

// A password as typed, reduced to a keyed digest that holds only for this
// run: what the temporary lock compares with, without keeping the text.
QByteArray fingerprint(const QString &typed);
bool matchesFingerprint(const QString &typed, const QByteArray &fingerprint);

} // namespace core::passwords
