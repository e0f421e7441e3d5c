#include "core/passwords.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace core::passwords;

namespace {

// A password as set, one as typed, and whether the login and the exact
// comparison take it.
const struct {
    const char *set;
    const char *typed;
    bool login;
    bool exact;
} kCases[] = {
    {"secret", "secret", true, true},   {"secret", "SECRET", true, false}, {"Pw1", "pW1", true, false},
    {"ABC", "abc", true, false},        {"", "", true, true},              {"", " ", false, false},
    {"abc", "abcd", false, false},      {"abc ", "abc", false, false},     {"密码a", "密码A", true, false},
    {"äb", "Äb", false, false},         {"ａ", "Ａ", false, false},        {"p\\w'", "p\\w'", true, true},
    {"1234", "1235", false, false},
};

} // namespace

TEST(Passwords, HashesVerifyAsTheLoginAndTheExactComparisonWant)
{
    for (const auto &c : kCases) {
        const QString set = QString::fromUtf8(c.set), typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.set) + " / " + c.typed);
        const QString stored = hash(set);
        EXPECT_TRUE(isHashed(stored)) << stored.toStdString();
        const Verdict v = verify(typed, stored);
        EXPECT_EQ(v.ok, c.login);
        EXPECT_FALSE(v.needsRehash);
        EXPECT_EQ(verifyExact(typed, stored), c.exact);
    }
}

// A database from before hashing: compared as plain text; a non-empty one
// is to be replaced by its hash, made from what was stored, not from what
// was typed (which may differ in case).
TEST(Passwords, PlainTextFromBeforeIsComparedAndUpgraded)
{
    for (const auto &c : kCases) {
        const QString set = QString::fromUtf8(c.set), typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.set) + " / " + c.typed);
        EXPECT_FALSE(isHashed(set));
        const Verdict v = verify(typed, set);
        EXPECT_EQ(v.ok, c.login);
        EXPECT_EQ(v.needsRehash, c.login && !set.isEmpty());
        EXPECT_EQ(verifyExact(typed, set), c.exact);
        if (!v.needsRehash)
            continue;
        const QString now = upgraded(typed, set);
        ASSERT_TRUE(isHashed(now));
        EXPECT_TRUE(verifyExact(set, now));
        EXPECT_EQ(verifyExact(typed, now), c.exact);
        EXPECT_TRUE(verify(typed, now).ok);
    }
    // The delivered administrator: empty matches empty, and stays as it is.
    EXPECT_TRUE(verify({}, {}).ok);
    EXPECT_TRUE(upgraded({}, {}).isEmpty());
}

TEST(Passwords, EachHashHasItsOwnSalt)
{
    const QString a = hash(QStringLiteral("1234")), b = hash(QStringLiteral("1234"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(verify(QStringLiteral("1234"), a).ok && verify(QStringLiteral("1234"), b).ok);
    const QString text = QStringLiteral("柜台Counter-Two");
    const QString stored = hash(text);
    EXPECT_FALSE(stored.contains(QStringLiteral("Counter"), Qt::CaseInsensitive) || stored.contains(QStringLiteral("柜台")));
}

// A hash made at another cost verifies and asks to be made again; it is
// remade only from the password typed exactly as set.
TEST(Passwords, HashOfAnotherCostIsRemade)
{
    ASSERT_GE(sodium_init(), 0);
    char old[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(old, "PIN7", 4, kOpsLimit + 1, kMemLimit, crypto_pwhash_ALG_ARGON2ID13), 0);
    const QString stored = QString::fromLatin1(old);
    const Verdict v = verify(QStringLiteral("pin7"), stored);
    EXPECT_TRUE(v.ok);
    EXPECT_TRUE(v.needsRehash);
    EXPECT_TRUE(upgraded(QStringLiteral("pin7"), stored).isEmpty()) << "not as set: left for another login";
    const QString now = upgraded(QStringLiteral("PIN7"), stored);
    ASSERT_TRUE(isHashed(now));
    EXPECT_FALSE(verify(QStringLiteral("PIN7"), now).needsRehash);
    EXPECT_TRUE(verifyExact(QStringLiteral("PIN7"), now));
}

TEST(Passwords, DamagedHashesMatchNothing)
{
    const QString good = hash(QStringLiteral("abc"));
    for (const QString &bad : {good.left(good.size() - 3), good + QStringLiteral("x"), QStringLiteral("$argon2id$"),
                               good.left(good.indexOf(u' ')) + QStringLiteral(" junk")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(verifyExact(QStringLiteral("abc"), bad));
    }
    EXPECT_FALSE(verify(QStringLiteral("abc"), good.left(40)).ok);
}

TEST(Passwords, FingerprintHoldsOnlyTheTextAsTyped)
{
    const QByteArray fp = fingerprint(QStringLiteral("pW1"));
    EXPECT_FALSE(fp.contains("pW1"));
    EXPECT_TRUE(matchesFingerprint(QStringLiteral("pW1"), fp));
    for (const char *other : {"Pw1", "pw1", "pW1 ", ""})
        EXPECT_FALSE(matchesFingerprint(QString::fromUtf8(other), fp)) << other;
    EXPECT_FALSE(matchesFingerprint({}, {})) << "no login, nothing matches";
    EXPECT_TRUE(matchesFingerprint({}, fingerprint({})));
}
