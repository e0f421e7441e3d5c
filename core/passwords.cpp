/*
 * Hashes and checks operator passwords in libsodium's Argon2id string format, and keeps a per-run
 * keyed digest for comparing a typed password without keeping its text. A stored value is one hash
 * or two joined by a space. The first is of the password with a to z raised to capitals, which the
 * login checks; the second is of the password as set, which verifyExact checks. A value without
 * the Argon2id prefix is compared as plain text.
 */
#include "core/passwords.h"

#include <QStringList>
#include <array>
#include <stdexcept>

#include <sodium.h>

namespace core::passwords {

namespace {

// Every string argon() produces starts with this prefix; isHashed tests only for it.
const QString kPrefix = QStringLiteral(crypto_pwhash_argon2id_STRPREFIX);

void ready()
{
    // Safe to call again and from several threads.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Raises only ASCII a to z; every other character, accented letters included, is left unchanged.
QString capitals(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString argon(const QString &plain)
{
    ready();
    const QByteArray bytes = plain.toUtf8();
    // crypto_pwhash_STRBYTES includes room for the terminating NUL of the hash string.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, bytes.constData(), size_t(bytes.size()), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("内存不足，无法计算密码的散列值。");
    return QString::fromLatin1(out);
}

bool argonMatches(const QString &typed, const QString &hashed)
{
    ready();
    const QByteArray h = hashed.toLatin1();
    // A stored value that cannot fit, with its terminator, in crypto_pwhash_STRBYTES is rejected
    // before it reaches the verifier.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), bytes.constData(), size_t(bytes.size())) == 0;
}

bool argonOutdated(const QString &hashed)
{
    const QByteArray h = hashed.toLatin1();
    return crypto_pwhash_str_needs_rehash(h.constData(), kOpsLimit, kMemLimit) != 0;
}

// The hash for the login, and the one of the password as set.
std::array<QString, 2> parts(const QString &stored)
{
    // Hash strings hold no space, so the first space separates the two parts. A single hash stands
    // for both, since it was made only when folding changed nothing.
    const qsizetype space = stored.indexOf(u' ');
    if (space < 0)
        return {stored, stored};
    return {stored.left(space), stored.mid(space + 1)};
}

const QByteArray &runKey()
{
    // The key is drawn once, on first use, and lasts only for this run, so a fingerprint from
    // another run never matches.
    static const QByteArray key = [] {
        ready();
        QByteArray k(crypto_generichash_KEYBYTES, '\0');
        randombytes_buf(k.data(), size_t(k.size()));
        return k;
    }();
    return key;
}

} // namespace

QString hash(const QString &plain)
{
    const QString folded = capitals(plain);
    // For example, "123" yields one hash, while "abc1" yields the hash of "ABC1", a space, then
    // the hash of "abc1".
    if (folded == plain)
        return argon(plain);
    return argon(folded) + u' ' + argon(plain);
}

bool isHashed(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

bool plainMatches(const QString &typed, const QString &stored)
{
    // For example, "abc" matches a stored "ABC", but "abc " does not, since the lengths differ.
    return typed.size() == stored.size() && capitals(typed) == capitals(stored);
}

Verdict verify(const QString &typed, const QString &stored)
{
    if (!isHashed(stored)) {
        const bool ok = plainMatches(typed, stored);
        // A plain-text match asks for rehashing unless the stored value is empty.
        return {ok, ok && !stored.isEmpty()};
    }
    const auto [login, exact] = parts(stored);
    // The typed text is folded the same way as the login part was at hashing.
    if (!argonMatches(capitals(typed), login))
        return {};
    return {true, argonOutdated(login) || argonOutdated(exact)};
}

bool verifyExact(const QString &typed, const QString &stored)
{
    if (!isHashed(stored))
        return typed == stored;
    return argonMatches(typed, parts(stored)[1]);
}

QString upgraded(const QString &typed, const QString &stored)
{
    // A plain value is rehashed from the stored text, not the typed text, so its exact case is
    // kept even when the login typed it in another case.
    if (!isHashed(stored))
        return stored.isEmpty() ? QString() : hash(stored);
    return verifyExact(typed, stored) ? hash(typed) : QString();
}

QByteArray fingerprint(const QString &typed)
{
    const QByteArray &key = runKey();
    const QByteArray bytes = typed.toUtf8();
    QByteArray out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()),
                       reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()),
                       reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    return out;
}

bool matchesFingerprint(const QString &typed, const QByteArray &fp)
{
    const QByteArray mine = fingerprint(typed);
    // sodium_memcmp takes the same time whatever bytes differ; the size check comes first because
    // it compares a fixed length.
    return fp.size() == mine.size() && sodium_memcmp(fp.constData(), mine.constData(), size_t(mine.size())) == 0;
}

} // namespace core::passwords
